#pragma once

#include <cstdint>
#include <optional>

// The raw code written for a number entered with Shift held: truncated toward zero, its low
// 16 bits. Empty for a number that is not finite or whose magnitude is 2^31 or more, which
// has no whole-number form to truncate to.
std::optional<std::uint16_t> RawOutputCodeFor(double entered);
