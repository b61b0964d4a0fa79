/*
 * Tests the byte form of calibration params as the board stores them: a version byte followed by
 * little-endian IEEE doubles. Decoding accepts trailing bytes, turns an erased block into no
 * params, and refuses unknown versions and short replies with separate messages. Equality is by
 * bytes, not by value. DecodeError turns a decode attempt into its exception message or "no
 * error".
 */
#include "calibration/CalibParamsBlock.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace {

using CalibParamsBlock::Bytes;

std::string DecodeError(const Bytes& block)
{
    try {
        CalibParamsBlock::Decode(block);
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no error";
}

} // namespace

TEST(CalibParamsBlock, DefaultsEncodeAsTheBoardStoresThem)
{
    // Version 1 comes first, then nine eight-byte values with the least significant byte first: 1
    // + 9*8 = 73 bytes.
    const Bytes expected = {
        0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x40, // 3.0
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x22, 0x40, // 9.0
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F, // 1.0
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x22, 0x40, // 9.0
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x59, 0x40, // 100.0
        0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x8F, 0x40, // 1000.0
        0x00, 0x00, 0x00, 0x00, 0x00, 0x70, 0xA7, 0x40, // 3000.0
        0x00, 0x00, 0x00, 0x00, 0x00, 0x4C, 0xDD, 0x40, // 30000.0
        0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x12, 0x40, // 4.6
    };
    EXPECT_EQ(expected, CalibParamsBlock::Encode(CalibParamsBlock::Defaults()));
}

TEST(CalibParamsBlock, DecodeRoundTripsVersionOneAndReadsErasedAsNone)
{
    CalibParams params = CalibParamsBlock::Zero();
    params.voltsA = 2.9876;
    // Negative zero and a tiny value check that the round trip keeps exact bit patterns, which
    // SameBytes compares.
    params.upperOhmsB = -0.0;
    params.inductorResistance = 1e-300;
    Bytes block = CalibParamsBlock::Encode(params);
    block.resize(128, 0xFF); // the board answers with more than the block
    const auto decoded = CalibParamsBlock::Decode(block);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(CalibParamsBlock::SameBytes(params, *decoded));

    // Both the erased block and a lone 0xFF byte decode to null, meaning no params, rather than
    // throwing.
    EXPECT_EQ(nullptr, CalibParamsBlock::Decode(CalibParamsBlock::ErasedBlock()));
    EXPECT_EQ(nullptr, CalibParamsBlock::Decode(Bytes{0xFF}));
}

TEST(CalibParamsBlock, UnknownVersionsAndShortRepliesAreRefused)
{
    const std::string unknown = "Calibration params inside EE have a version number that is not known by this software";
    Bytes version2 = CalibParamsBlock::Encode(CalibParamsBlock::Defaults());
    // Versions 2 and 0 fail on the version check even at full length, while a block one byte
    // short, or the version byte alone, fails the length check.
    version2[0] = 2;
    Bytes version0 = version2;
    version0[0] = 0;
    Bytes shortBlock = CalibParamsBlock::Encode(CalibParamsBlock::Defaults());
    shortBlock.pop_back();

    EXPECT_EQ(unknown, DecodeError(version2));
    EXPECT_EQ(unknown, DecodeError(version0));
    EXPECT_EQ("the calibration board returned too few EEPROM bytes for the params", DecodeError(shortBlock));
    EXPECT_EQ("the calibration board returned too few EEPROM bytes for the params", DecodeError(Bytes{0x01}));
    // An empty reply has its own message, apart from a short one.
    EXPECT_EQ("the calibration board returned no EEPROM data", DecodeError(Bytes()));
}

TEST(CalibParamsBlock, ComparisonIsByBytes)
{
    CalibParams a = CalibParamsBlock::Zero();
    CalibParams b = CalibParamsBlock::Zero();
    EXPECT_TRUE(CalibParamsBlock::SameBytes(a, b));
    // Zero and negative zero are equal as doubles but differ in the sign bit, so SameBytes calls
    // them different.
    b.lowerOhmsB = -0.0;
    EXPECT_FALSE(CalibParamsBlock::SameBytes(a, b));
    b.lowerOhmsB = 0.0;
    b.voltsA = 3.0001;
    a.voltsA = 3.0;
    EXPECT_FALSE(CalibParamsBlock::SameBytes(a, b));
    EXPECT_FALSE(CalibParamsBlock::SameBytes(CalibParamsBlock::Zero(), CalibParamsBlock::Defaults()));
    EXPECT_EQ(CalibParamsBlock::BlockBytes, CalibParamsBlock::Encode(a).size());
    EXPECT_EQ(128u, CalibParamsBlock::ErasedBlock().size());
}
