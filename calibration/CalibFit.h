#pragma once

// Two-point line fitting, the raw values of ideal cards, and the acceptance checks of the fits.
namespace CalibFit {

// Voltage and current lines of an Input Card: real = intercept + gradient x raw.
constexpr double MinInputGradient = 0.005;
constexpr double MaxInputGradient = 0.03;
constexpr double MaxInputInterceptMagnitude = 40.0;
// Output Card lines: real = intercept + gradient x code.
constexpr double MinOutputGradient = 0.001;
constexpr double MaxOutputGradient = 0.008;
constexpr double MaxOutputInterceptMagnitude = 200.0;
// Every resistance reference is loaded by the input's own resistance.
constexpr double InputLoadOhms = 313657.0;
constexpr double LowerPullUpOhms = 820.0;
constexpr double UpperPullUpOhms = 10000.0;
constexpr double MinGradientSeparation = 1e-6;
constexpr unsigned NumPoints = 16;

// True when lo <= value <= hi; a value that is not a number is never inside.
inline bool IsWithin(double value, double lo, double hi)
{
    return value >= lo && value <= hi;
}

} // namespace CalibFit

// The line through (x1, y1) and (x2, y2); "CalcStraightLineParams: gradient is too near vertical"
// (outputs untouched) when the x values are less than 1e-6 apart or not numbers.
void CalcStraightLineParams(double x1, double y1, double x2, double y2, double* intercept, double* gradient);
// The raw reading of an ideal Input Card for a real value on a path; "Invalid path value".
double TheoreticalRawForInputPath(int path, double real);
// The raw code an ideal Output Card needs for a real value on a path; "Invalid path value".
double TheoreticalRawForOutputPath(int path, double real);
// A reference resistance with the input's load in parallel.
double WithInputLoad(double ohms);
