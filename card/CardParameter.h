#pragma once

#include "card/EnumLabel.h"

#include <cstdint>
#include <string>
#include <vector>

// One card parameter as the card defines it (maker's commands 9 and 10).
struct CardParameter {
    // Flag bits of the definition.
    static constexpr std::uint32_t ExponentMask = 0x000F;
    static constexpr std::uint32_t TimesPowerOfTen = 0x1000; // clear: register = value / 10^n
    static constexpr std::uint32_t Unsigned = 0x2000; // clear: signed 16-bit
    static constexpr std::uint32_t Enumerated = 0x4000;
    static constexpr std::uint32_t ReadOnly = 0x8000; // input register; clear: holding register

    std::string name;
    std::string units;
    std::uint16_t address = 0;
    std::uint32_t flags = 0; // the 16 flag bits; the upper 16 are 0
    std::vector<EnumLabel> enumLabels; // in the card's order; empty unless enumerated
};

// A card's parameters in the card's order; a parameter's position is its index.
using CardParamsVec = std::vector<CardParameter>;
