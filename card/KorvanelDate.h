#pragma once

#include <cstdint>
#include <vector>

namespace Korvanel {

// A calibration date as the card stores it: day, month, then the year little-endian.
// No field is checked for range.
struct Date {
    std::uint8_t day = 0;
    std::uint8_t month = 0;
    std::uint16_t year = 0;

    // day, month, year low byte, year high byte
    std::vector<unsigned char> ToByteVec() const;
    // Exactly 4 bytes in ToByteVec order; any other length throws
    // "Date::FromByteVec(): data length is not 4".
    static Date FromByteVec(const std::vector<unsigned char>& bytes);

    bool operator==(const Date& other) const { return day == other.day && month == other.month && year == other.year; }
    bool operator!=(const Date& other) const { return !(*this == other); }
};

} // namespace Korvanel
