#pragma once

#include "card/CardParameter.h"

#include <cstdint>
#include <string>

// Converts between a card parameter's 16-bit register and the text the user sees and types,
// following the parameter's flags (decimal exponent, scaling direction, signedness, labels).
namespace CardParamValueCodec {

// The shown text of a register value: the label of an enumerated parameter ("Invalid value"
// when none matches), else the scaled number with as many decimals as the scaling calls for.
std::string FormatValue(const CardParameter& param, std::uint16_t registerValue);

// The register value to write for text; every check failure throws std::runtime_error with the
// text the user is shown. The read-only and empty checks come first; not finite counts as not a
// number. The result is the register's 16 bits (two's complement for a signed parameter).
std::uint16_t RegisterFromText(const CardParameter& param, const std::string& text);

} // namespace CardParamValueCodec
