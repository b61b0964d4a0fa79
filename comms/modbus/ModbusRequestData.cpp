/*
 * Builds the data part of each request as big-endian bytes. Every builder that takes an address
 * starts from the four bytes of AddressAndValue, and multi-register writes add a byte count and
 * the bytes. StringBytes, Uint32Bytes and FloatBytes make the byte blocks that WriteRegistersData
 * then carries.
 */
#include "comms/modbus/ModbusRequestData.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace ModbusRequestData {

namespace {
// 2 * 123 = 246 bytes is the most WriteRegistersData accepts, and 246 still fits the request's
// one-byte count field.
constexpr std::size_t MaxWriteRegisters = 123;

// High byte first: 0x1234 appends 0x12, then 0x34.
void AppendUint16(std::vector<unsigned char>& out, std::uint16_t value)
{
    out.push_back(static_cast<unsigned char>(value >> 8));
    out.push_back(static_cast<unsigned char>(value & 0xFF));
}

std::vector<unsigned char> AddressAndValue(std::uint16_t addr, std::uint16_t value)
{
    std::vector<unsigned char> out;
    AppendUint16(out, addr);
    AppendUint16(out, value);
    return out;
}
} // namespace

std::vector<unsigned char> ReadRegistersData(std::uint16_t addr, unsigned count)
{
    // The address, then the register or bit count, four bytes in all.
    return AddressAndValue(addr, static_cast<std::uint16_t>(count));
}

std::vector<unsigned char> WriteRegisterData(std::uint16_t addr, unsigned short value)
{
    return AddressAndValue(addr, value);
}

std::vector<unsigned char> WriteRegisterData(std::uint16_t addr, short value)
{
    return AddressAndValue(addr, static_cast<std::uint16_t>(value));
}

std::vector<unsigned char> WriteBoolData(std::uint16_t addr, bool value)
{
    // A coil is written as 0xFF00 for on and 0x0000 for off, the two values the write-single-coil
    // function defines.
    return AddressAndValue(addr, value ? 0xFF00 : 0x0000);
}

std::vector<unsigned char> WriteRegistersData(std::uint16_t addr, const std::vector<unsigned char>& bytes)
{
    if (bytes.size() % 2 != 0)
        throw std::runtime_error("WriteRegistersData: num bytes must be multiple of 2");
    if (bytes.size() > 2 * MaxWriteRegisters)
        throw std::runtime_error("WriteRegistersData: num bytes must be <= 123");
    // The register count comes first, then the byte count: 4 data bytes give register count 2 and
    // byte count 4, followed by the 4 bytes.
    std::vector<unsigned char> out = AddressAndValue(addr, static_cast<std::uint16_t>(bytes.size() / 2));
    out.push_back(static_cast<unsigned char>(bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

std::vector<unsigned char> StringBytes(const std::string& text, unsigned numBytes)
{
    const std::size_t n = numBytes ? numBytes : text.size();
    // Rounded up to even with zeros: "abc" with numBytes 0 gives 4 bytes, the last one zero; with
    // numBytes 2 it gives "ab" only.
    std::vector<unsigned char> out(n + n % 2, 0);
    std::copy_n(text.begin(), std::min(n, text.size()), out.begin()); // no copy into an empty vector's null data
    return out;
}

std::vector<unsigned char> Uint32Bytes(std::uint32_t value)
{
    return {static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
            static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
}

std::vector<unsigned char> FloatBytes(float value)
{
    std::uint32_t bits = 0;
    static_assert(sizeof(bits) == sizeof(value), "IEEE 754 single expected");
    // The float's bit pattern goes out as a 32-bit value, so 1.0f becomes 3F 80 00 00.
    std::memcpy(&bits, &value, sizeof(bits));
    return Uint32Bytes(bits);
}

std::vector<unsigned char> HlwCommandData(std::uint16_t command, const std::vector<unsigned char>& payload)
{
    std::vector<unsigned char> out;
    out.reserve(payload.size() + 3);
    // The leading length counts the 2-byte command plus the payload: a 4-byte payload gives 6.
    out.push_back(static_cast<unsigned char>((payload.size() + 2) & 0xFF));
    AppendUint16(out, command);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

} // namespace ModbusRequestData
