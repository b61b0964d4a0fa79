/*
 * Computes two-point line fits and the raw values an ideal card would show for a real value.
 */
#include "calibration/CalibFit.h"

#include "calibration/ThrowError.h"

#include <cmath>

void CalcStraightLineParams(double x1, double y1, double x2, double y2, double* intercept, double* gradient)
{
    // Example: (100, 1) and (300, 3) give dx 200, gradient 0.01, and intercept (300 - 300) / 200 =
    // 0.
    const double dx = x2 - x1;
    if (!(std::fabs(dx) >= CalibFit::MinGradientSeparation))
        ThrowError("CalcStraightLineParams: gradient is too near vertical");
    *gradient = (y2 - y1) / dx;
    *intercept = (x2 * y1 - x1 * y2) / dx;
}

double TheoreticalRawForInputPath(int path, double real)
{
    switch (path) {
    case 0:
        return real * 100.0;
    case 1:
        return real * 50.0;
    case 2:
        // This is the divider fraction scaled to 1000: 820 ohms on the lower path gives 500.
        return 1000.0 * real / (real + CalibFit::LowerPullUpOhms);
    case 3:
        return 1000.0 * real / (real + CalibFit::UpperPullUpOhms);
    default:
        ThrowError("Invalid path value");
    }
}

double TheoreticalRawForOutputPath(int path, double real)
{
    switch (path) {
    case 0:
        return real * 400.0;
    case 1:
        return real * 200.0;
    default:
        ThrowError("Invalid path value");
    }
}

double WithInputLoad(double ohms)
{
    // Combines the resistance in parallel with the input load: 1000 ohms becomes about 996.8.
    return ohms * CalibFit::InputLoadOhms / (ohms + CalibFit::InputLoadOhms);
}
