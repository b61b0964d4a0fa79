/*
 * Loads an Input Card's intercept and gradient tables for one path. It converts between raw and
 * real values with real = intercept + gradient × raw.
 */
#include "calibration/CalibrationMapping.h"

#include "calibration/CalibFit.h"
#include "calibration/ThrowError.h"
#include "card/KorvanelCommsCommon.h"

#include <cmath>
#include <string>

namespace {

std::vector<float> ReadTable(KorvanelCommsCommon& card, unsigned char index)
{
    std::vector<float> table = card.ReadCalibrationTable(index).get();
    // Only a table that is too short is refused; a longer table is kept whole.
    if (table.size() < CalibFit::NumPoints)
        ThrowError("calibration table " + std::to_string(index) + " of the Input Card holds " +
                   std::to_string(table.size()) + " values instead of 16");
    return table;
}

} // namespace

CalibrationMapping::CalibrationMapping(int path, KorvanelCommsCommon* card) : path(path), card(card)
{
    if (path != 0 && path != 1)
        ThrowError("sanity");
    const unsigned char first = path == 0 ? 0 : 2;
    intercepts = ReadTable(*card, first);
    gradients = ReadTable(*card, static_cast<unsigned char>(first + 1));
}

double CalibrationMapping::RawFromReal(int input, double real) const
{
    const float gradient = gradients.at(static_cast<std::size_t>(input));
    // The negated test also throws for a NaN gradient. at() throws std::out_of_range for an input
    // beyond the table.
    if (!(std::fabs(gradient) >= MinGradient))
        ThrowError("Gradient too small");
    // Solves real = b + g × raw for raw: with b 0.5 and g 0.01, a real value of 3.0 gives 250.
    return (real - intercepts.at(static_cast<std::size_t>(input))) / gradient;
}

double CalibrationMapping::RealFromRaw(int input, double raw) const
{
    const std::size_t i = static_cast<std::size_t>(input);
    // There is no gradient check in this direction: a zero gradient just returns the intercept.
    return intercepts.at(i) + gradients.at(i) * raw;
}
