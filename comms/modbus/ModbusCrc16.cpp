/*
 * Computes the Modbus CRC-16 one byte at a time from two 256-entry tables, which hold the low and
 * high bytes of each single-byte CRC and are built once, on first use.
 */
#include "comms/modbus/ModbusCrc16.h"

#include <array>

namespace {

// T[i] is the CRC of the single byte i, kept as its low and high byte tables.
struct CrcTables {
    std::array<std::uint8_t, 256> low{};
    std::array<std::uint8_t, 256> high{};

    CrcTables()
    {
        for (unsigned i = 0; i < 256; ++i) {
            std::uint16_t crc = static_cast<std::uint16_t>(i);
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 1u) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001u)
                                 : static_cast<std::uint16_t>(crc >> 1);
            low[i] = static_cast<std::uint8_t>(crc & 0xFF);
            high[i] = static_cast<std::uint8_t>(crc >> 8);
        }
    }
};

// A function-local static, so the tables are built on the first call, and C++11 guarantees that
// construction runs once even if several threads make that first call together.
const CrcTables& Tables()
{
    static const CrcTables tables;
    return tables;
}

} // namespace

std::uint16_t ModbusCrc16(const unsigned char* data, std::uint16_t length)
{
    const CrcTables& t = Tables();
    std::uint8_t crcLow = 0xFF;
    std::uint8_t crcHigh = 0xFF;
    for (std::uint16_t i = 0; i < length; ++i) {
        const std::uint8_t index = crcLow ^ data[i];
        crcLow = crcHigh ^ t.low[index];
        crcHigh = t.high[index];
    }
    return static_cast<std::uint16_t>(crcHigh << 8 | crcLow);
}
