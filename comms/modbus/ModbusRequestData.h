#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The data part of request frames. Multi-byte fields are big-endian.
namespace ModbusRequestData {

std::vector<unsigned char> ReadRegistersData(std::uint16_t addr, unsigned count);
std::vector<unsigned char> WriteRegisterData(std::uint16_t addr, unsigned short value);
std::vector<unsigned char> WriteRegisterData(std::uint16_t addr, short value);
std::vector<unsigned char> WriteBoolData(std::uint16_t addr, bool value);
// Throws for an odd count or more than 246 bytes (123 registers).
std::vector<unsigned char> WriteRegistersData(std::uint16_t addr, const std::vector<unsigned char>& bytes);
// The first numBytes characters (all when 0 or shorter), zero-filled to an even length.
std::vector<unsigned char> StringBytes(const std::string& text, unsigned numBytes);
std::vector<unsigned char> Uint32Bytes(std::uint32_t value);
std::vector<unsigned char> FloatBytes(float value);
std::vector<unsigned char> HlwCommandData(std::uint16_t command, const std::vector<unsigned char>& payload);

} // namespace ModbusRequestData
