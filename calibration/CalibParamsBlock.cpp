/*
 * Converts CalibParams to and from the byte block kept in the board's EEPROM. The static_asserts
 * guarantee the struct is exactly nine packed IEEE doubles. That lets it be copied to and from an
 * array of fields with memcpy and compared byte by byte. Encode and Decode move each field's bit
 * pattern as 8 little-endian bytes, whatever the host's byte order.
 */
#include "calibration/CalibParamsBlock.h"

#include "calibration/ThrowError.h"

#include <array>
#include <cstring>
#include <limits>
#include <type_traits>

namespace CalibParamsBlock {

namespace {

static_assert(std::is_trivially_copyable<CalibParams>::value, "the block is the record's bytes");
static_assert(sizeof(CalibParams) == RecordBytes, "nine doubles and nothing between them");
static_assert(sizeof(double) == 8 && std::numeric_limits<double>::is_iec559, "IEEE 754 doubles");

using FieldArray = std::array<double, NumFields>;

FieldArray Fields(const CalibParams& params)
{
    FieldArray fields;
    std::memcpy(fields.data(), &params, sizeof(params));
    return fields;
}

CalibParams FromFields(const FieldArray& fields)
{
    CalibParams params;
    std::memcpy(static_cast<void*>(&params), fields.data(), sizeof(params));
    return params;
}

} // namespace

CalibParams Zero()
{
    // The record is filled field by field, since a default-built CalibParams holds the defaults
    // rather than zeros.
    FieldArray fields;
    fields.fill(0.0);
    return FromFields(fields);
}

const CalibParams& Defaults()
{
    // A function-local static: it is built once, on the first call.
    static const CalibParams defaults;
    return defaults;
}

bool SameBytes(const CalibParams& a, const CalibParams& b)
{
    return std::memcmp(&a, &b, sizeof(CalibParams)) == 0;
}

Bytes Encode(const CalibParams& params)
{
    Bytes block;
    block.reserve(BlockBytes);
    block.push_back(Version);
    const FieldArray fields = Fields(params);
    for (std::size_t f = 0; f < NumFields; ++f) {
        std::uint64_t bits = 0;
        // The double's bit pattern is moved into an integer so the shifts below emit its lowest
        // byte first.
        std::memcpy(&bits, &fields[f], sizeof(bits));
        for (int i = 0; i < 8; ++i)
            block.push_back(static_cast<unsigned char>(bits >> (8 * i)));
    }
    return block;
}

std::shared_ptr<CalibParams> Decode(const Bytes& block)
{
    if (block.empty())
        ThrowError("the calibration board returned no EEPROM data");
    // Because of this check order, a one-byte reply of 0xFF already counts as erased. Only a known
    // version needs all 73 bytes, and any bytes after the 73rd are ignored.
    if (block[0] == ErasedVersion)
        return nullptr;
    if (block[0] != Version)
        ThrowError("Calibration params inside EE have a version number that is not known by this software");
    if (block.size() < BlockBytes)
        ThrowError("the calibration board returned too few EEPROM bytes for the params");
    FieldArray fields;
    for (std::size_t f = 0; f < NumFields; ++f) {
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i)
            bits |= static_cast<std::uint64_t>(block[1 + 8 * f + i]) << (8 * i);
        std::memcpy(&fields[f], &bits, sizeof(bits));
    }
    return std::make_shared<CalibParams>(FromFields(fields));
}

Bytes ErasedBlock()
{
    return Bytes(EraseBytes, ErasedVersion);
}

} // namespace CalibParamsBlock
