#pragma once

#include <cstdint>

// CRC-16/MODBUS (reflected 0xA001, initial 0xFFFF, no final XOR). Sent low byte first.
std::uint16_t ModbusCrc16(const unsigned char* data, std::uint16_t length);
