/*
 * Turns a reply's data part into values for the waiting request; the datalink has already stripped
 * the node, function and CRC. A parser raises ReplyTooShortError when fewer bytes have come than
 * it needs, which keeps the request waiting for more. It raises a plain protocol error when there
 * are too many bytes or the contents are wrong. Multi-byte values are big-endian.
 */
#include "comms/modbus/ModbusReplyParsers.h"

#include "comms/modbus/ModbusError.h"

#include <boost/throw_exception.hpp>
#include <cstring>

namespace ModbusReplyParsers {

namespace {

[[noreturn]] void TooShort(const char* text)
{
    boost::throw_exception(Modbus::ReplyTooShortError(text));
}

[[noreturn]] void Invalid(const char* text)
{
    boost::throw_exception(Modbus::Error(text, Modbus::Error::KindProtocol, 0));
}

// Decodes consecutive width-byte groups and ignores any trailing bytes that do not fill a group;
// every caller refuses such lengths beforehand. For example, 8 bytes at width 4 give two values.
template <typename Value, typename Decode>
std::vector<Value> DecodeEach(const Payload& bytes, std::size_t width, Decode decode)
{
    std::vector<Value> values;
    values.reserve(bytes.size() / width);
    for (std::size_t i = 0; i + width <= bytes.size(); i += width)
        values.push_back(decode(&bytes[i]));
    return values;
}

const char* const WriteRegistersText = "Invalid response recieved from Write Registers request";
const char* const WriteBoolText = "Invalid response recieved from Write Bool request";

} // namespace

// Copies the 32 bits into the float with memcpy rather than casting a pointer, which keeps the
// reinterpretation well-defined.
float DecodeFloat(const unsigned char* bytes)
{
    const std::uint32_t bits = DecodeUInt32(bytes);
    float value = 0;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

unsigned int DecodeUInt32(const unsigned char* bytes)
{
    return static_cast<unsigned int>(bytes[0]) << 24 | static_cast<unsigned int>(bytes[1]) << 16 |
        static_cast<unsigned int>(bytes[2]) << 8 | bytes[3];
}

// Expects a byte count of exactly 2 and then one register: 02 01 2C gives 300. Fewer than three
// bytes means the reply is still arriving; any other count is refused.
unsigned short ParseReadRegisterReply(const Payload& payload)
{
    if (payload.size() < 3)
        TooShort("ReadRegister: reply data length incorrect");
    if (payload[0] != 2)
        Invalid("ReadRegister: reply contents invalid");
    return static_cast<unsigned short>(payload[1] << 8 | payload[2]);
}

// Returns the bytes after the count only when the count matches them exactly. A count of 4 with 3
// bytes following waits for more; with 5 following it is refused.
Payload CheckReadRegistersReply(const Payload& payload)
{
    if (payload.size() < 3)
        TooShort("read-registers reply data length too short");
    const std::size_t following = payload.size() - 1;
    if (payload[0] > following)
        TooShort("read-registers reply data length inconsistent");
    if (payload[0] < following)
        Invalid("read-registers reply data length inconsistent");
    return Payload(payload.begin() + 1, payload.end());
}

std::vector<unsigned short> ParseReadRegistersAsUInt16s(const Payload& payload)
{
    const Payload bytes = CheckReadRegistersReply(payload);
    if (bytes.size() % 2 != 0)
        Invalid("read-registers reply data length for UINT16s not multiple of 2");
    return DecodeEach<unsigned short>(
        bytes, 2, [](const unsigned char* b) { return static_cast<unsigned short>(b[0] << 8 | b[1]); });
}

// Each word is converted to short, so 0xFFFF becomes -1 (modular conversion, guaranteed from
// C++20).
std::vector<short> ParseReadRegistersAsInt16s(const Payload& payload)
{
    const std::vector<unsigned short> raw = ParseReadRegistersAsUInt16s(payload);
    return std::vector<short>(raw.begin(), raw.end());
}

std::vector<float> ParseReadRegistersAsFloats(const Payload& payload)
{
    const Payload bytes = CheckReadRegistersReply(payload);
    if (bytes.size() % 4 != 0)
        Invalid("read-registers reply data length for floats not multiple of 4");
    return DecodeEach<float>(bytes, 4, DecodeFloat);
}

std::vector<unsigned int> ParseReadRegistersAsUInt32s(const Payload& payload)
{
    const Payload bytes = CheckReadRegistersReply(payload);
    if (bytes.size() % 4 != 0)
        Invalid("read-registers reply data length for floats not multiple of 4");
    return DecodeEach<unsigned int>(bytes, 4, DecodeUInt32);
}

Payload ParseReadRegistersAsData(const Payload& payload)
{
    return CheckReadRegistersReply(payload);
}

// The text ends at the first NUL. Without a NUL, find returns npos and substr keeps every byte.
std::string ParseReadRegistersAsString(const Payload& payload)
{
    const Payload bytes = CheckReadRegistersReply(payload);
    std::string text(bytes.begin(), bytes.end());
    return text.substr(0, text.find('\0'));
}

// Bits are packed least significant first: count 3 with data byte 0x05 gives true, false, true.
// The leading byte count itself is never compared, only how many bytes follow it.
std::vector<bool> ParseReadBoolsReply(unsigned count, const Payload& payload)
{
    if (payload.size() < 2)
        TooShort("too few bytes returned for bools request");
    const std::size_t wanted = (count + 7) / 8;
    const std::size_t following = payload.size() - 1;
    if (following < wanted)
        TooShort("incorrect number of bytes returned for bools request");
    if (following > wanted)
        Invalid("incorrect number of bytes returned for bools request");
    std::vector<bool> values(count);
    for (unsigned i = 0; i < count; ++i)
        values[i] = (payload[1 + i / 8] >> (i % 8)) & 1;
    return values;
}

bool ParseReadBoolReply(const Payload& payload)
{
    return ParseReadBoolsReply(1, payload).front();
}

void ParseWriteRegistersReply(const Payload& payload)
{
    // Deliberately plain: the waiter receives a std::exception with this text.
    if (payload.size() < 4)
        throw Modbus::ReplyTooShortError(WriteRegistersText);
    if (payload.size() > 4)
        throw Modbus::Error(WriteRegistersText, Modbus::Error::KindProtocol, 0);
}

// The echo is the four-byte address and value. The value must be one of the two coil states, the
// same check that IsCoilState makes in the datalink.
void ParseWriteBoolReply(const Payload& payload)
{
    if (payload.size() < 4)
        TooShort(WriteBoolText);
    if (payload.size() > 4)
        Invalid(WriteBoolText);
    const unsigned value = payload[2] << 8 | payload[3];
    if (value != 0x0000 && value != 0xFF00)
        Invalid("Non-bool response recieved from Write Bool request");
}

// The first byte counts the bytes after it, and those include the two echoed command bytes, so
// only what follows them is returned. For example, 03 00 07 2A yields 2A.
Payload ParseHlwCommandReply(const Payload& payload)
{
    if (payload.size() < 3 || payload[0] > payload.size() - 1)
        TooShort("hlw-command reply size mismatch");
    if (payload[0] < payload.size() - 1)
        Invalid("hlw-command reply size mismatch");
    return Payload(payload.begin() + 3, payload.end());
}

} // namespace ModbusReplyParsers
