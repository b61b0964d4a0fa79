#pragma once

#include "calibration/CalibTimings.h"

#include <array>
#include <map>

class CalibReporter;
struct CalibBoardLink;
class KorvanelCommsCommon;

// One input-card run: the board routes reference signals to one input at a time, the Input
// Card's raw readings are averaged and fitted per path, and StoreToCard writes the eight
// calibration entries. Runs on the calibration thread; the pointers must outlive the record.
struct InputCalibRun {
    using PointValues = std::array<float, 16>;

    static constexpr unsigned NumInputs = 16;
    static constexpr double TenVoltSupplyScale = 1.0026143207388962; // (313657 + 820) / 313657

    InputCalibRun(CalibReporter* reporter, CalibBoardLink* board, KorvanelCommsCommon* card,
                  const CalibTimings& timings = CalibTimings());

    // Routes the reference to every input in turn and reads each.
    void MeasureAllInputs(double raw[16], unsigned pathCode, unsigned refBits, bool report);
    // Voltage (path 0) or current (path 1).
    void CalibrateMeasurementPath(int path, unsigned refBitsA, double realA, unsigned refBitsB, double realB);
    void MeasureTenVoltSupply();
    // Lower (path 2) or upper (path 3) resistance; needs the voltage line of this run.
    void CalibrateResistancePath(int path, unsigned refBitsA, double ohmsA, unsigned refBitsB, double ohmsB);
    // Writes the eight entries between the begin and the end of a calibration write, with
    // interruption disabled so that a cancel never leaves the card half written.
    void StoreToCard(float inductorResistance);

    unsigned allowedJitter = 1;
    CalibReporter* reporter;
    CalibBoardLink* board;
    KorvanelCommsCommon* card;
    std::map<int, PointValues> intercepts;
    std::map<int, PointValues> gradients;
    std::map<int, PointValues> pullUpOhms;
    float tenVoltSupply = 0.0f;
    CalibTimings timings;

private:
    // Every input at reference A, then at reference B, each reported with its theoretical value.
    void MeasureBothReferences(unsigned pathCode, unsigned refBitsA, double theoA, double rawA[16], unsigned refBitsB,
                               double theoB, double rawB[16]);
    // The voltage line of input i; throws when this run has none.
    void VoltageLine(unsigned i, double* intercept, double* gradient);
    void LogRawTable(const double rawA[16], double theoA, const double rawB[16], double theoB);
};
