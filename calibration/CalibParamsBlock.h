#pragma once

#include "calibration/CalibParams.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// The calibration parameters as the board keeps them in its EEPROM: a version byte at address 0,
// then, for version 1, the nine doubles of CalibParams in field order, 8 bytes little-endian each.
namespace CalibParamsBlock {

using Bytes = std::vector<unsigned char>;

constexpr std::uint8_t Address = 0;
constexpr unsigned char Version = 1;
constexpr unsigned char ErasedVersion = 0xFF; // nothing stored: an erased EEPROM
constexpr std::size_t NumFields = 9;
constexpr std::size_t RecordBytes = NumFields * sizeof(double);
constexpr std::size_t BlockBytes = 1 + RecordBytes;
// Erasing writes this many 0xFF bytes from address 0.
constexpr std::size_t EraseBytes = 128;

// The record with every field 0: what the window holds until a block has been read.
CalibParams Zero();
// The defaults of a new board.
const CalibParams& Defaults();

// Byte-for-byte equality of the 72 bytes, so +0.0 and -0.0 differ and a NaN equals itself.
bool SameBytes(const CalibParams& a, const CalibParams& b);

// Version byte followed by the record: the 73 bytes written at Address.
Bytes Encode(const CalibParams& params);
// The record of a block read from Address; null when the EEPROM holds none (version 0xFF).
// Throws for an unknown version, an empty reply or a block shorter than 73 bytes.
std::shared_ptr<CalibParams> Decode(const Bytes& block);
// The bytes written to erase the block.
Bytes ErasedBlock();

} // namespace CalibParamsBlock
