#pragma once

#include "calibration/CalibFit.h"

#include <algorithm>
#include <cmath>

// Card readings are whole counts: every raw value the bench hands out is its exact value rounded,
// so up to half a count off. These bounds say how far that moves what the runs derive from them.
namespace CalibBenchExpect {

constexpr double HalfCount = 0.5;

struct Line {
    double intercept;
    double gradient;
};

inline Line Fit(double xA, double yA, double xB, double yB)
{
    Line line{};
    CalcStraightLineParams(xA, yA, xB, yB, &line.intercept, &line.gradient);
    return line;
}

// The largest change of the line, and of its value at x, when xA and xB each move by dx and yA
// and yB each by dy.
struct LineBounds {
    double intercept = 0.0;
    double gradient = 0.0;
    double valueAt = 0.0;
};

inline LineBounds Bounds(double xA, double yA, double xB, double yB, double dx, double dy, double x = 0.0)
{
    const Line exact = Fit(xA, yA, xB, yB);
    LineBounds bounds;
    for (double sxA : {-1.0, 1.0})
        for (double sxB : {-1.0, 1.0})
            for (double syA : {-1.0, 1.0})
                for (double syB : {-1.0, 1.0}) {
                    const Line moved = Fit(xA + sxA * dx, yA + syA * dy, xB + sxB * dx, yB + syB * dy);
                    bounds.intercept = std::max(bounds.intercept, std::fabs(moved.intercept - exact.intercept));
                    bounds.gradient = std::max(bounds.gradient, std::fabs(moved.gradient - exact.gradient));
                    bounds.valueAt = std::max(
                        bounds.valueAt,
                        std::fabs(moved.intercept + moved.gradient * x - exact.intercept - exact.gradient * x));
                }
    return bounds;
}

// Room for the float the card stores.
inline double FloatRoom(double value)
{
    return std::fabs(value) * 1e-6 + 1e-9;
}

} // namespace CalibBenchExpect
