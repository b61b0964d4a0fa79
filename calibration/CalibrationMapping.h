#pragma once

#include <vector>

class KorvanelCommsCommon;

// The Input Card's own calibration of one path (0 voltage, 1 current), read from the card, used
// to turn the outputs' measured raw values into real values and back.
struct CalibrationMapping {
    static constexpr float MinGradient = 1e-5f;

    // Reads tables 0 and 1 (path 0) or 2 and 3 (path 1); a table of fewer than 16 values is refused.
    CalibrationMapping(int path, KorvanelCommsCommon* card);

    // The raw value input shows for a real value; "Gradient too small" for an uncalibrated input.
    double RawFromReal(int input, double real) const;
    // The real value the Input Card reads from a raw value at input.
    double RealFromRaw(int input, double raw) const;

    int path;
    KorvanelCommsCommon* card;
    std::vector<float> intercepts;
    std::vector<float> gradients;
};
