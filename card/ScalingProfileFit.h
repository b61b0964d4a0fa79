#pragma once

#include "card/KorvanelIoDirection.h"

#include <string>

// Signal kinds, as bits of a mask.
namespace SignalMask {
constexpr unsigned Voltage = 1;
constexpr unsigned Current = 2;
constexpr unsigned Resistance = 4;
constexpr unsigned Digital = 8;
} // namespace SignalMask

// The kinds of signal an IO point can carry.
unsigned IoPointSignalMask(int cardType, unsigned index, Korvanel::IoDirection dir);
// The kinds of signal a profile expects, from keywords in its name.
unsigned ProfileSignalMask(Korvanel::IoDirection dir, const std::string& name);
// The profile fits when the two masks share a bit.
bool IsScalingProfileApplicable(int cardType, Korvanel::IoDirection dir, unsigned index, const std::string& name);
