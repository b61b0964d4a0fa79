/*
 * Converts a Date to and from the four bytes the card stores: day, month, then the year's low byte
 * before its high byte.
 */
#include "card/KorvanelDate.h"

#include <boost/throw_exception.hpp>
#include <stdexcept>

namespace Korvanel {

std::vector<unsigned char> Date::ToByteVec() const
{
    return {day, month, static_cast<unsigned char>(year & 0xFF), static_cast<unsigned char>(year >> 8)};
}

Date Date::FromByteVec(const std::vector<unsigned char>& bytes)
{
    if (bytes.size() != 4)
        boost::throw_exception(std::runtime_error("Date::FromByteVec(): data length is not 4"));
    Date date;
    date.day = bytes[0];
    date.month = bytes[1];
    // Shift binds tighter than |, so bytes 0xE8 and 0x07 give 0x07E8, which is 2024.
    date.year = static_cast<std::uint16_t>(bytes[2] | bytes[3] << 8);
    return date;
}

} // namespace Korvanel
