/*
 * Turns an entered number into a 16-bit raw code: -1.7 truncates to -1, whose low 16 bits give
 * 65535, and 70000 gives 4464.
 */
#include "app/cardwindow/iopoint/IoPointRawCode.h"

#include <cmath>

namespace {
constexpr double TruncationLimit = 2147483648.0; // 2^31
}

std::optional<std::uint16_t> RawOutputCodeFor(double entered)
{
    // Checked before the cast, since converting a value outside the int32 range is undefined.
    if (!std::isfinite(entered) || std::fabs(entered) >= TruncationLimit)
        return std::nullopt;
    const auto whole = static_cast<std::int32_t>(std::trunc(entered));
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(whole) & 0xFFFFu);
}
