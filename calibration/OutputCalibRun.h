#pragma once

#include "calibration/CalibTimings.h"

#include <array>
#include <functional>
#include <map>

class CalibReporter;
class KorvanelCommsCommon;

// One output-card run: the Output Card writes fixed raw codes, the calibrated Input Card (input i
// wired to output i) measures them, and a line real = intercept + gradient x code is fitted per
// output. Runs on the calibration thread; the pointers must outlive the record.
struct OutputCalibRun {
    using PointValues = std::array<float, 16>;
    using ExpectedRaw = std::function<double(unsigned input)>;

    static constexpr unsigned NumOutputs = 16;
    static constexpr unsigned FirstCurrentOutput = 12;

    OutputCalibRun(CalibReporter* reporter, KorvanelCommsCommon* inputCard, KorvanelCommsCommon* outputCard,
                   const CalibTimings& timings = CalibTimings());

    // Writes code to outputs start to 15, waits for them to settle and reads each input.
    void MeasureAllOutputs(double raw[16], unsigned short code, const ExpectedRaw& expected, int start);
    // Voltage generation (path 0, all outputs) or current generation (path 1, outputs 13 to 16).
    void CalibrateGenerationPath(int path, double realA, double realB);
    // Writes entries 0 to 3 between the begin and the end of a calibration write, with
    // interruption disabled so that a cancel never leaves the card half written.
    void StoreToCard();

    unsigned allowedJitter = 1;
    CalibReporter* reporter;
    KorvanelCommsCommon* inputCard;
    KorvanelCommsCommon* outputCard;
    std::map<int, PointValues> intercepts;
    std::map<int, PointValues> gradients;
    CalibTimings timings;
};
