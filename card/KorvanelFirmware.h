#pragma once

#include "card/KorvanelIoDirection.h"

#include <cstdint>

// What the card's firmware level (input register 65433) allows.
namespace KorvanelFirmware {

constexpr unsigned MinSupported = 2;
constexpr unsigned MaxSupported = 6;
constexpr unsigned OutputShift = 50;

// Raises Korvanel::FirmwareTooOldError below 2 and Korvanel::FirmwareTooNewError above 6
// (boost::throw_exception).
void CheckSupported(unsigned level);

inline bool ReadsRawValues(unsigned level)
{
    return level >= 3;
} // also the calibrated state
inline bool ShiftsOutputs(unsigned level)
{
    return level >= 4;
}
inline bool HasParameterDefinitions(unsigned level)
{
    return level >= 5;
}
inline bool HasPointExtras(unsigned level)
{
    return level >= 6;
} // part numbers, dates, offsets, notes, long-term stats

// base + index for a shifted block: 50 higher for an output from level 4 on.
inline std::uint16_t ShiftedAddress(std::uint16_t address, Korvanel::IoDirection dir, unsigned level)
{
    return dir == Korvanel::Output && ShiftsOutputs(level) ? static_cast<std::uint16_t>(address + OutputShift)
                                                           : address;
}

} // namespace KorvanelFirmware
