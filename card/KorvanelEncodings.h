#pragma once

#include <string>

namespace KorvanelEncodings {

// "2.09" from 2 and 9; "3.12" from 3 and 12.
std::string FormatVersionText(unsigned short first, unsigned short second);
// A register in thousandths (millivolts) as a float (volts).
float Thousandths(unsigned short value);

} // namespace KorvanelEncodings
