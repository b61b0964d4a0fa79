/*
 * Tests the card's small encodings one at a time: date bytes, version text, supply voltage, point
 * counts per card type, the firmware-level gates, the output address shift, which scaling profiles
 * fit which points, and the parsing of parameter-definition and enum-label replies. Each test is
 * table-driven and calls the encoding directly, without any link or card. Refusals are checked by
 * their exact message and, for Modbus::Error, by kind 0.
 */
#include "card/FirmwareTooNewError.h"
#include "card/FirmwareTooOldError.h"
#include "card/KorvanelCardType.h"
#include "card/KorvanelDate.h"
#include "card/KorvanelEncodings.h"
#include "card/KorvanelFirmware.h"
#include "card/ParameterDefinitionParser.h"
#include "card/ScalingProfileFit.h"
#include "comms/modbus/ModbusError.h"

#include <boost/exception_ptr.hpp>
#include <gtest/gtest.h>

using Bytes = std::vector<unsigned char>;

TEST(CardEncodings, DateBytesInRecordOrder)
{
    struct Case {
        Korvanel::Date date;
        Bytes bytes;
    } cases[] = {
        {{25, 12, 2023}, {0x19, 0x0C, 0xE7, 0x07}},
        {{1, 2, 2024}, {0x01, 0x02, 0xE8, 0x07}},
        {{0, 0, 0}, {0, 0, 0, 0}},
        {{255, 99, 65535}, {0xFF, 0x63, 0xFF, 0xFF}}, // fields are not range-checked
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.bytes, c.date.ToByteVec());
        EXPECT_EQ(c.date, Korvanel::Date::FromByteVec(c.bytes));
    }
}

TEST(CardEncodings, DateFromOtherThanFourBytesIsRefused)
{
    // Empty, short and long inputs all throw, so only exactly four bytes decode.
    for (const Bytes& bytes : {Bytes{}, Bytes{1, 2, 3}, Bytes{1, 2, 3, 4, 5}}) {
        try {
            Korvanel::Date::FromByteVec(bytes);
            ADD_FAILURE() << bytes.size() << " bytes accepted";
        } catch (const std::exception& e) {
            EXPECT_STREQ("Date::FromByteVec(): data length is not 4", e.what());
        }
    }
}

TEST(CardEncodings, VersionTextAndSupplyVoltage)
{
    struct Case {
        unsigned short first, second;
        const char* text;
    } versions[] = {{2, 9, "2.09"}, {2, 10, "2.10"}, {3, 12, "3.12"}, {10, 0, "10.00"}, {1, 100, "1.100"}};
    for (const Case& c : versions)
        EXPECT_EQ(c.text, KorvanelEncodings::FormatVersionText(c.first, c.second));

    EXPECT_FLOAT_EQ(24.0f, KorvanelEncodings::Thousandths(24000));
    EXPECT_FLOAT_EQ(65.535f, KorvanelEncodings::Thousandths(65535)); // unsigned, never negative
    EXPECT_FLOAT_EQ(0.0f, KorvanelEncodings::Thousandths(0));
}

TEST(CardEncodings, PointCountsPerCardType)
{
    struct Case {
        int type;
        unsigned inputs, outputs;
    } cases[] = {{1, 16, 0}, {2, 0, 16}, {3, 6, 9}, {4, 24, 24}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.inputs, NumInputsForCardType(c.type)) << c.type;
        EXPECT_EQ(c.outputs, NumOutputsForCardType(c.type)) << c.type;
    }
    // Types outside 1 to 4 throw a Modbus::Error of kind 0.
    for (int bad : {0, 5, 7, -1}) {
        try {
            NumOutputsForCardType(bad);
            ADD_FAILURE() << bad;
        } catch (const Modbus::Error& e) {
            EXPECT_STREQ("Invalid card type", e.what());
            EXPECT_EQ(0u, e.kind);
        }
    }
}

TEST(CardEncodings, FirmwareGateBoundaries)
{
    enum Outcome { TooOld, Supported, TooNew };
    struct Case {
        unsigned level;
        Outcome outcome;
        bool raw, shift, params, extras;
    } cases[] = {
        {0, TooOld, false, false, false, false},    {1, TooOld, false, false, false, false},
        {2, Supported, false, false, false, false}, {3, Supported, true, false, false, false},
        {4, Supported, true, true, false, false},   {5, Supported, true, true, true, false},
        {6, Supported, true, true, true, true},     {7, TooNew, true, true, true, true},
        {65535, TooNew, true, true, true, true},
    };
    for (const Case& c : cases) {
        // The errors must keep their type through an exception_ptr, as they do through a future.
        boost::exception_ptr error;
        try {
            KorvanelFirmware::CheckSupported(c.level);
        } catch (...) {
            error = boost::current_exception();
        }
        Outcome got = Supported;
        if (error) {
            try {
                boost::rethrow_exception(error);
            } catch (const Korvanel::FirmwareTooOldError& e) {
                EXPECT_STREQ("firmware too old", e.what());
                got = TooOld;
            } catch (const Korvanel::FirmwareTooNewError& e) {
                EXPECT_STREQ("firmware too new", e.what());
                got = TooNew;
            }
        }
        EXPECT_EQ(c.outcome, got) << "level " << c.level;
        EXPECT_EQ(c.raw, KorvanelFirmware::ReadsRawValues(c.level)) << c.level;
        EXPECT_EQ(c.shift, KorvanelFirmware::ShiftsOutputs(c.level)) << c.level;
        EXPECT_EQ(c.params, KorvanelFirmware::HasParameterDefinitions(c.level)) << c.level;
        EXPECT_EQ(c.extras, KorvanelFirmware::HasPointExtras(c.level)) << c.level;
    }
}

TEST(CardEncodings, OutputShiftFromLevelFour)
{
    using KorvanelFirmware::ShiftedAddress;
    // From level 4, output addresses move up by 50: 9203 becomes 9253. Inputs and lower levels
    // keep the address.
    EXPECT_EQ(9253, ShiftedAddress(9203, Korvanel::Output, 4));
    EXPECT_EQ(9203, ShiftedAddress(9203, Korvanel::Output, 3));
    EXPECT_EQ(9203, ShiftedAddress(9203, Korvanel::Input, 6));
    EXPECT_EQ(65153, ShiftedAddress(65103, Korvanel::Output, 6));
}

TEST(CardEncodings, WhichProfilesFitWhichPoints)
{
    using Korvanel::Input;
    using Korvanel::Output;
    struct Case {
        int cardType;
        Korvanel::IoDirection dir;
        unsigned index;
        const char* name;
        bool fits;
    } cases[] = {
        {2, Output, 11, "4-20mA Current", false}, // mask 1 against 2
        {2, Output, 12, "4-20mA Current", true}, // 3 against 2
        {3, Output, 2, "0-10 Volts", true},
        {3, Output, 3, "0-10 Volts", false},
        {3, Output, 3, "Digital", true},
        {1, Input, 0, "PT100", true}, // no keyword: an input takes it as voltage
        {3, Input, 5, "PT100", true},
        {4, Input, 23, "PT100", true},
        {4, Output, 0, "PT100", false}, // ...an output fits nothing
        {4, Input, 0, "Thermistor", true},
        {4, Output, 0, "Thermistor", false},
        {4, Input, 0, "10K POTENTIOMETER", true}, // keywords match in any case
        {1, Input, 0, "Resistance in Ohms", true},
        {3, Input, 0, "Digital", true},
        {5, Input, 0, "Voltage", false}, // unknown card type
        {3, static_cast<Korvanel::IoDirection>(2), 0, "Voltage", false},
        // Digital with another keyword still fits everything that Digital alone fits.
        {3, Output, 3, "Digital Volts", true},
        {3, Output, 0, "Digital Volts", true},
        {4, Output, 0, "Digital current", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.fits, IsScalingProfileApplicable(c.cardType, c.dir, c.index, c.name))
            << c.name << " type " << c.cardType << " dir " << c.dir << " index " << c.index;

    // "Digital" on an output sets all four bits, 15, whatever other keywords it appears with. The
    // input mask for "Voltage thermistor" is 1 | 4.
    EXPECT_EQ(15u, ProfileSignalMask(Output, "Digital"));
    EXPECT_EQ(15u, ProfileSignalMask(Output, "digital voltage current"));
    EXPECT_EQ(1u | 4u, ProfileSignalMask(Input, "Voltage thermistor"));
}

namespace {

// Builds a definition reply: a length byte and the name, a length byte and the units, then the
// address and the flags, each big-endian 16 bits.
Bytes Definition(const std::string& name, const std::string& units, unsigned address, unsigned flags)
{
    Bytes reply{static_cast<unsigned char>(name.size())};
    reply.insert(reply.end(), name.begin(), name.end());
    reply.push_back(static_cast<unsigned char>(units.size()));
    reply.insert(reply.end(), units.begin(), units.end());
    for (unsigned v : {address, flags}) {
        reply.push_back(static_cast<unsigned char>(v >> 8));
        reply.push_back(static_cast<unsigned char>(v & 0xFF));
    }
    return reply;
}

} // namespace

TEST(CardEncodings, ParameterDefinitionReplies)
{
    const CardParameter p = ParameterDefinitionParser::ParseDefinition(Definition("Gain", "dB", 0x1234, 0x5002));
    EXPECT_EQ("Gain", p.name);
    EXPECT_EQ("dB", p.units);
    EXPECT_EQ(0x1234, p.address);
    EXPECT_EQ(0x5002u, p.flags);
    EXPECT_EQ("", ParameterDefinitionParser::ParseDefinition(Definition("", "", 1, 2)).name);

    Bytes leftOver = Definition("Gain", "dB", 1, 2);
    leftOver.push_back(0);
    Bytes namePastEnd = Definition("Gain", "", 1, 2);
    // The name length becomes 6, but only 4 name bytes are present.
    namePastEnd[0] = 6;
    Bytes unitsPastEnd = Definition("Gain", "dB", 1, 2);
    // Byte 5 is the units length (1 + 4 name bytes). Setting it to 3 leaves three bytes instead of
    // the four needed for address and flags.
    unitsPastEnd[5] = 3;
    for (const Bytes& bad : {Bytes{1, 2, 3, 4, 5}, leftOver, namePastEnd, unitsPastEnd}) {
        try {
            ParameterDefinitionParser::ParseDefinition(bad);
            ADD_FAILURE() << "accepted " << bad.size() << " bytes";
        } catch (const Modbus::Error& e) {
            EXPECT_STREQ("Invalid response to HLW_GET_PARAMETER_DEFN", e.what());
            EXPECT_EQ(0u, e.kind);
        }
    }
}

TEST(CardEncodings, EnumLabelReplies)
{
    std::vector<EnumLabel> labels{{"Kept", 9}};
    // Each label is a length byte, the text and a big-endian 16-bit value. New labels are appended
    // after the existing "Kept" entry.
    ParameterDefinitionParser::AppendEnumLabels({3, 'O', 'f', 'f', 0, 0, 2, 'O', 'n', 0, 1}, labels);
    ASSERT_EQ(3u, labels.size());
    EXPECT_EQ("Off", labels[1].label);
    EXPECT_EQ(0, labels[1].value);
    EXPECT_EQ("On", labels[2].label);
    EXPECT_EQ(1, labels[2].value);

    // These cases are a value cut short, a missing value, and a second label longer than what
    // remains. Each must throw without appending any label, including the ones parsed before the
    // error.
    for (const Bytes& bad : {Bytes{0, 1}, Bytes{3, 'O', 'f', 'f', 0}, Bytes{0, 0, 1, 5, 'x'}}) {
        std::vector<EnumLabel> untouched;
        try {
            ParameterDefinitionParser::AppendEnumLabels(bad, untouched);
            ADD_FAILURE() << "accepted " << bad.size() << " bytes";
        } catch (const Modbus::Error& e) {
            EXPECT_STREQ("Invalid response to HLW_GET_PARAMETER_ENUM_DEFN", e.what());
        }
        EXPECT_TRUE(untouched.empty());
    }
}
