/*
 * Converts between a parameter's 16-bit register and its text, using the parameter's flag bits.
 * Formatting picks a label or reads the register as signed or unsigned, then scales it by 10^n one
 * way or the other. Parsing undoes that scaling, checks the 16-bit range and rounds to the nearest
 * whole value. Every refusal is a std::runtime_error carrying the message the user sees.
 */
#include "card/CardParamValueCodec.h"

#include <boost/format.hpp>
#include <boost/throw_exception.hpp>
#include <cmath>
#include <locale>
#include <sstream>
#include <stdexcept>

namespace {

[[noreturn]] void Refuse(const char* message)
{
    boost::throw_exception(std::runtime_error(message));
}

unsigned Exponent(const CardParameter& param)
{
    // The low four bits, so n runs from 0 to 15.
    return param.flags & CardParameter::ExponentMask;
}

bool HasFlag(const CardParameter& param, std::uint32_t flag)
{
    return (param.flags & flag) != 0;
}

float PowerOfTen(unsigned n)
{
    // Computed in double and narrowed to float.
    return static_cast<float>(std::pow(10.0, static_cast<double>(n)));
}

// The whole text must be a number: no spaces, units or other characters around it.
bool ParseFloat(const std::string& text, float& value)
{
    std::istringstream in(text);
    // The classic locale makes '.' the decimal separator whatever the user's locale is.
    in.imbue(std::locale::classic());
    in >> std::noskipws >> value;
    if (in.fail())
        return false;
    // Anything left after the number fails the check ("12abc", "5 V"); with noskipws a leading
    // space fails the read itself. A parsed infinity or NaN is refused too.
    return in.peek() == std::char_traits<char>::eof() && std::isfinite(value);
}

} // namespace

std::string CardParamValueCodec::FormatValue(const CardParameter& param, std::uint16_t registerValue)
{
    // Enumerated is checked before signedness or scaling; the first label whose value matches
    // wins.
    if (HasFlag(param, CardParameter::Enumerated)) {
        for (const EnumLabel& label : param.enumLabels)
            if (label.value == registerValue)
                return label.label;
        return "Invalid value";
    }
    // A signed parameter reads the register as int16: 0xFFFF gives -1.
    const float raw = HasFlag(param, CardParameter::Unsigned)
        ? static_cast<float>(registerValue)
        : static_cast<float>(static_cast<std::int16_t>(registerValue));
    const unsigned n = Exponent(param);
    const float p = PowerOfTen(n);
    const bool timesPower = HasFlag(param, CardParameter::TimesPowerOfTen);
    // With TimesPowerOfTen and n = 2, register 1234 shows as "12.34". Without it and with n = 2,
    // register 12 shows as "1200" with no decimals.
    const float shown = timesPower ? raw / p : raw * p;
    const std::string conversion = "%." + std::to_string(timesPower ? n : 0) + "f";
    // The classic locale keeps '.' in the output, matching what ParseFloat accepts.
    return (boost::format(conversion, std::locale::classic()) % shown).str();
}

std::uint16_t CardParamValueCodec::RegisterFromText(const CardParameter& param, const std::string& text)
{
    // Empty text is refused before the read-only check.
    if (text.empty())
        Refuse("value cannot be empty");
    if (HasFlag(param, CardParameter::ReadOnly))
        Refuse("value is read-only (Modbus Input Register)");
    if (HasFlag(param, CardParameter::Enumerated)) {
        // The match is exact and case-sensitive against the card's labels.
        for (const EnumLabel& label : param.enumLabels)
            if (label.label == text)
                return label.value;
        Refuse("value is not one of the allowed enumerated labels");
    }

    float v = 0.0f;
    if (!ParseFloat(text, v))
        Refuse("value is not a valid number");
    const float p = PowerOfTen(Exponent(param));
    // This is the inverse of FormatValue: "12.34" with TimesPowerOfTen and n = 2 gives 1234.
    v = HasFlag(param, CardParameter::TimesPowerOfTen) ? v * p : v / p;

    if (HasFlag(param, CardParameter::Unsigned)) {
        if (v < 0.0f)
            Refuse("value cannot be negative");
        // Bounds sit half a unit out, so 65535.4 still rounds to 65535; the + 0.5 followed by
        // truncation rounds to nearest.
        if (v >= 65535.5f)
            Refuse("value is too large");
        return static_cast<std::uint16_t>(v + 0.5f);
    }
    // Likewise -32768.4 rounds to -32768 and 32767.4 to 32767.
    if (v >= 32767.5f)
        Refuse("value is too large");
    if (v <= -32768.5f)
        Refuse("value is too negative");
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
    const auto rounded = static_cast<std::int16_t>(v >= 0.0f ? v + 0.5f : v - 0.5f);
    // The result keeps the two's complement bits: -1 becomes 0xFFFF.
    return static_cast<std::uint16_t>(rounded);
}
