#pragma once

#include "card/KorvanelIoDirection.h"

#include <cstddef>
#include <vector>

// One entry per IO point by index, inputs and outputs apart.
template <typename T>
struct IoVectorPair {
    std::vector<T> inputs;
    std::vector<T> outputs;

    std::vector<T>& For(Korvanel::IoDirection dir) { return dir == Korvanel::Input ? inputs : outputs; }
    const std::vector<T>& For(Korvanel::IoDirection dir) const { return dir == Korvanel::Input ? inputs : outputs; }

    void Resize(std::size_t numInputs, std::size_t numOutputs)
    {
        inputs.resize(numInputs);
        outputs.resize(numOutputs);
    }
};
