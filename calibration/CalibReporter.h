#pragma once

#include <string>

// How the calibration sequences report readings and log lines. The calibration thread implements
// it by posting the calibration window's slots; the sequences set path, refPoint and
// theoreticalVal before they report. Both operations run on the calibration thread and must not
// wait for the window.
class CalibReporter {
public:
    virtual ~CalibReporter() = default;

    // One averaged raw reading of an IO point, shown against theoreticalVal.
    virtual void ReportNewCalibVal(int ioPointIndex, double rawVal) = 0;
    virtual void PostLogLine(const std::string& line) = 0;

    int path = -1; // 0 voltage, 1 current, 2 lower resistance, 3 upper resistance
    int refPoint = 0; // 0 reference A, 1 reference B
    double theoreticalVal = -1.0;
};
