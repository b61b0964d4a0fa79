/*
 * Formats the card's two version registers as text, and turns millivolt registers into volts.
 */
#include "card/KorvanelEncodings.h"

#include <locale>
#include <sstream>

namespace KorvanelEncodings {

std::string FormatVersionText(unsigned short first, unsigned short second)
{
    std::ostringstream text;
    // The classic locale keeps digit grouping out, so a first part of 1000 stays "1000".
    text.imbue(std::locale::classic());
    text << first << '.';
    if (second < 10)
        text << '0';
    text << second;
    return text.str();
}

float Thousandths(unsigned short value)
{
    return static_cast<float>(value / 1000.0);
}

} // namespace KorvanelEncodings
