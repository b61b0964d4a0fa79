/*
 * Tests CardParamsAccessor against a RememberingSimulator slave reached through a recording link
 * and the real Modbus datalink. Parameters are built by hand with an address and flag bits, and
 * their registers are preset on the slave. The tests then check the texts that GatherParamValues
 * produces, the register values and frames that SetParamValue sends, and the messages of its
 * refusals. ResetCounts and the link's frame log show whether a refusal happened before any
 * traffic.
 */
#include "card/CardParamsAccessor.h"

#include "card/sim/RememberingSimulator.h"
#include "comms/modbus/ModbusMasterDatalink.h"
#include "tests/card/CardTestSupport.h"
#include "tests/support/RecordingByteLink.h"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<unsigned char>;

// Encodes a register value big-endian, as the slave holds it.
Bytes Register(unsigned value)
{
    return {static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
}

CardParameter Param(const char* name, std::uint16_t address, std::uint32_t flags)
{
    CardParameter param;
    param.name = name;
    param.address = address;
    param.flags = flags;
    return param;
}

CardParameter OffOn(std::uint16_t address)
{
    CardParameter param = Param("Mode", address, CardParameter::Enumerated);
    param.enumLabels = {{"Off", 0}, {"On", 1}};
    return param;
}

class ParamsOnSlave : public ::testing::Test {
protected:
    RememberingSimulator slave;
    RecordingByteLink link{slave};
    ModbusMasterDatalink modbus{&link};
};

TEST_F(ParamsOnSlave, ValuesAreFormattedByTheirFlags)
{
    struct Case {
        std::uint32_t flags;
        unsigned value;
        const char* text;
    };
    // The cases show the low digit of the flags as a power of ten. With 0x1000 set the value is
    // divided by it, otherwise multiplied, and 0x2000 reads the register as unsigned. For example,
    // 0x1001 on 0xFFFE is -2 / 10 = -0.2, while 0x3001 gives 65534 / 10 = 6553.4.
    const Case cases[] = {
        {0x1002, 1234, "12.34"},    {0x0002, 5, "500"},         {0x1000, 7, "7"},          {0x1001, 0xFFFE, "-0.2"},
        {0x3001, 0xFFFE, "6553.4"}, {0x0000, 0x8000, "-32768"}, {0x2000, 0x8000, "32768"},
    };
    CardParamsVec params;
    for (std::size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const auto address = static_cast<std::uint16_t>(100 + i);
        params.push_back(Param("P", address, cases[i].flags));
        slave.SetHoldingBlock(address, Register(cases[i].value));
    }
    params.push_back(OffOn(200));
    slave.SetHoldingBlock(200, Register(1));
    params.push_back(OffOn(201));
    // Register value 2 matches neither label, so the text is "Invalid value".
    slave.SetHoldingBlock(201, Register(2));
    params.push_back(Param("Supply", 300, CardParameter::ReadOnly | CardParameter::Unsigned));
    slave.SetInputBlock(300, Register(41));

    CardParamsAccessor accessor(params, &modbus);
    boost::future<std::vector<std::string>> gathered = accessor.GatherParamValues();
    ASSERT_EQ(boost::future_status::ready, gathered.wait_for(boost::chrono::seconds(5)));
    const std::vector<std::string> texts = gathered.get();
    ASSERT_EQ(params.size(), texts.size());
    for (std::size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
        EXPECT_EQ(cases[i].text, texts[i]) << "flags " << std::hex << cases[i].flags << " value " << cases[i].value;
    EXPECT_EQ("On", texts.at(texts.size() - 3));
    EXPECT_EQ("Invalid value", texts.at(texts.size() - 2));
    EXPECT_EQ("41", texts.back());
    // The read-only parameter is an input register.
    const Bytes last = link.Frames().back();
    EXPECT_EQ(4u, FrameFunction(last));
    EXPECT_EQ(300u, FrameAddress(last));
}

TEST_F(ParamsOnSlave, TypedValuesAreCheckedScaledAndWritten)
{
    struct Case {
        std::uint32_t flags;
        const char* text;
        int written; // register value, -1 when refused
        const char* error; // the refusal's text
    };
    const Case cases[] = {
        {0x1002, "12.345", 1235, ""},
        {0x1002, "-12.345", 0xFB2D, ""}, // -1235
        {0x3002, "655.36", -1, "value is too large"},
        {0x3002, "655.35", 65535, ""},
        {0x2000, "65535.4", 65535, ""},
        {0x2000, "65535.5", -1, "value is too large"},
        {0x2000, "-0.2", -1, "value cannot be negative"},
        {0x0000, "32767.4", 32767, ""},
        {0x0000, "32767.5", -1, "value is too large"},
        {0x0000, "-32768.4", 0x8000, ""},
        {0x0000, "-32768.5", -1, "value is too negative"},
        {0x0002, "1234", 12, ""}, // divided by 100, rounded half up
        {0x1002, "12 ", -1, "value is not a valid number"},
        {0x1002, " 12", -1, "value is not a valid number"},
        {0x1002, "12V", -1, "value is not a valid number"},
        {0x1002, "1,5", -1, "value is not a valid number"},
        {0x1002, "nan", -1, "value is not a valid number"},
        {0x1002, "inf", -1, "value is not a valid number"},
        {0x1002, "-inf", -1, "value is not a valid number"},
        {0x1002, "1e40", -1, "value is not a valid number"},
        {0x1002, "", -1, "value cannot be empty"},
        {0x8000, "5", -1, "value is read-only (Modbus Input Register)"},
        {0x8000, "", -1, "value cannot be empty"},
    };
    // Refusals throw synchronously before any frame is sent. Accepted values must lead to exactly
    // one write with function 6.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("flags ") + std::to_string(c.flags) + " text '" + c.text + "'");
        CardParamsAccessor accessor({Param("P", 123, c.flags)}, &modbus);
        link.ResetCounts();
        if (c.written < 0) {
            try {
                accessor.SetParamValue(0, c.text);
                ADD_FAILURE() << "accepted";
            } catch (const std::exception& e) {
                EXPECT_STREQ(c.error, e.what());
            }
            EXPECT_EQ(0u, link.FrameCount()); // refused before any traffic
            continue;
        }
        boost::future<void> write = accessor.SetParamValue(0, c.text);
        ASSERT_EQ("ok", Outcome(write));
        EXPECT_EQ(Register(static_cast<unsigned>(c.written)), slave.HoldingBlock(123));
        ASSERT_EQ(1u, link.FrameCount());
        EXPECT_EQ(6u, FrameFunction(link.Frames().front()));
    }
}

TEST_F(ParamsOnSlave, EnumeratedValuesAreWrittenByTheirExactLabel)
{
    CardParamsAccessor accessor({OffOn(55)}, &modbus);
    try {
        // Labels match only in their exact case, and index 1 does not exist in a one-parameter
        // list. Neither refusal sends a frame.
        accessor.SetParamValue(0, "on");
        ADD_FAILURE() << "accepted";
    } catch (const std::exception& e) {
        EXPECT_STREQ("value is not one of the allowed enumerated labels", e.what());
    }
    try {
        accessor.SetParamValue(1, "On");
        ADD_FAILURE() << "accepted";
    } catch (const std::exception& e) {
        EXPECT_STREQ("param index too big", e.what());
    }
    EXPECT_EQ(0u, link.FrameCount());
    boost::future<void> write = accessor.SetParamValue(0, "On");
    ASSERT_EQ("ok", Outcome(write));
    EXPECT_EQ(Register(1), slave.HoldingBlock(55));
}

TEST_F(ParamsOnSlave, ReadFailuresNameTheParameterExceptATimeout)
{
    CardParamsVec params = {Param("First", 10, 0), Param("Second", 11, 0), Param("Third", 12, 0)};
    // A two-register block under the third address: reading one register of it is refused.
    slave.SetHoldingBlock(12, {0, 1, 0, 2});
    CardParamsAccessor accessor(params, &modbus);
    boost::future<std::vector<std::string>> refused = accessor.GatherParamValues();
    EXPECT_EQ("error: error while reading parameter 'Third': node returned an error: " + Modbus::ExceptionCodeText(3),
              Outcome(refused));

    // When the read of "Second" gets no reply, the outcome is a plain timeout that does not name
    // the parameter.
    link.SwallowWhen([](const Bytes& frame) { return FrameAddress(frame) == 11; });
    boost::future<std::vector<std::string>> silent = accessor.GatherParamValues();
    EXPECT_EQ("timeout: No reply from node", Outcome(silent));
}

} // namespace
