/*
 * Parses the byte replies to the maker's parameter-definition and enum-definition commands. Every
 * text length comes from a leading count byte, and two-byte numbers are big-endian. Any size
 * mismatch raises a Modbus protocol error naming the command.
 */
#include "card/ParameterDefinitionParser.h"

#include "comms/modbus/ModbusError.h"

#include <boost/throw_exception.hpp>

namespace ParameterDefinitionParser {

namespace {

[[noreturn]] void Invalid(const char* text)
{
    boost::throw_exception(Modbus::Error(text, Modbus::Error::KindProtocol, 0));
}

std::uint16_t BigEndian16(const std::vector<unsigned char>& bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

} // namespace

CardParameter ParseDefinition(const std::vector<unsigned char>& reply)
{
    const char* const invalid = "Invalid response to HLW_GET_PARAMETER_DEFN";
    const std::size_t size = reply.size();
    // Layout: name length, name, units length, units, then address and flags as two bytes each;
    // with both texts empty the reply is 6 bytes.
    if (size < 6)
        Invalid(invalid);
    const std::size_t nameLength = reply[0];
    // Checked before reply[1 + nameLength] is read, so that index stays inside the reply; a
    // 10-byte reply allows a name of up to 4 bytes.
    if (nameLength > size - 6)
        Invalid(invalid);
    const std::size_t unitsLength = reply[1 + nameLength];
    // An exact match is required, so trailing bytes are refused as well as missing ones.
    if (nameLength + unitsLength + 6 != size)
        Invalid(invalid);
    CardParameter param;
    param.name.assign(reply.begin() + 1, reply.begin() + 1 + nameLength);
    const std::size_t unitsAt = 2 + nameLength;
    param.units.assign(reply.begin() + unitsAt, reply.begin() + unitsAt + unitsLength);
    param.address = BigEndian16(reply, unitsAt + unitsLength);
    param.flags = BigEndian16(reply, unitsAt + unitsLength + 2);
    return param;
}

void AppendEnumLabels(const std::vector<unsigned char>& reply, std::vector<EnumLabel>& labels)
{
    const char* const invalid = "Invalid response to HLW_GET_PARAMETER_ENUM_DEFN";
    if (reply.size() < 3)
        Invalid(invalid);
    // Labels are parsed apart and appended only after the whole reply is valid, so a bad reply
    // leaves labels untouched.
    std::vector<EnumLabel> parsed;
    for (std::size_t at = 0; at < reply.size();) {
        const std::size_t length = reply[at];
        // Each entry needs its count byte, its text and a two-byte value. An entry at 4 with
        // length 3 in a 9-byte reply needs 6 bytes but has 5, so it is refused.
        if (reply.size() - at < 1 + length + 2)
            Invalid(invalid);
        EnumLabel label;
        label.label.assign(reply.begin() + at + 1, reply.begin() + at + 1 + length);
        label.value = BigEndian16(reply, at + 1 + length);
        parsed.push_back(label);
        at += 1 + length + 2;
    }
    labels.insert(labels.end(), parsed.begin(), parsed.end());
}

} // namespace ParameterDefinitionParser
