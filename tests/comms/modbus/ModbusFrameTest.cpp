/*
 * Checks the Modbus RTU framing without traffic. ModbusCrc16 is tested against known check values.
 * BuildMessage is tested for request frames up to the 256-byte limit. IsCompleteFrame judges a
 * buffer whole only by its trailing CRC. The Modbus error types are checked for their kinds,
 * exception codes and texts. SilentLink supplies the link the datalink needs, and that link never
 * carries data.
 */
#include "comms/modbus/ModbusCrc16.h"
#include "comms/modbus/ModbusError.h"
#include "comms/modbus/ModbusMasterDatalink.h"
#include "tests/support/CaughtError.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using Bytes = std::vector<unsigned char>;

// A link that is never used: frame building needs a datalink, not traffic.
class SilentLink : public ICommsInterface {
public:
    void Send(const Bytes&) override {}
    // Handlers connect to a signal that is never raised, so no reply can ever arrive.
    boost::signals2::connection ConnectRx(const slot_type& handler) override { return signal.connect(handler); }

private:
    RxSignal signal;
};

Bytes Ascii(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

TEST(ModbusCrc16, MatchesTheCheckValues)
{
    // The CRC of no bytes is the initial value 0xFFFF. The other rows are the standard check
    // string and the two frames used in the tests below.
    const struct {
        Bytes data;
        std::uint16_t crc;
    } cases[] = {
        {Ascii("123456789"), 0x4B37},
        {{}, 0xFFFF},
        {{0x01, 0x03, 0x00, 0x00, 0x00, 0x0A}, 0xCDC5},
        {{0x01, 0x83, 0x02}, 0xF1C0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ModbusCrc16(c.data.data(), static_cast<std::uint16_t>(c.data.size())), c.crc);
}

TEST(ModbusFrame, BuildsRequestFramesUpToTheLongest)
{
    SilentLink link;
    ModbusMasterDatalink datalink(&link);
    Bytes frame;
    datalink.BuildMessage(frame, 3, {0x00, 0x00, 0x00, 0x0A});
    // The CRC 0xCDC5 of the first six bytes goes out low byte first, as C5 then CD.
    EXPECT_EQ(frame, (Bytes{0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, 0xC5, 0xCD}));

    // Node address, function, 252 data bytes and two CRC bytes make 256 bytes, the longest frame.
    datalink.BuildMessage(frame, 16, Bytes(252, 0x11));
    EXPECT_EQ(frame.size(), 256u);
    EXPECT_TRUE(ModbusMasterDatalink::IsCompleteFrame(frame));

    Bytes untouched = frame;
    // 253 data bytes would make 257. BuildMessage throws a kind 0 error and leaves the earlier
    // frame as it was.
    const auto e = CaughtError<Modbus::Error>([&]() { datalink.BuildMessage(frame, 16, Bytes(253, 0x11)); });
    ASSERT_TRUE(e);
    EXPECT_STREQ(e->what(), "Message data length too long");
    EXPECT_EQ(e->kind, 0u);
    EXPECT_EQ(frame, untouched);
}

TEST(ModbusFrame, RecognisesCompleteFramesByTheirCrcAlone)
{
    const Bytes reply = {0x01, 0x83, 0x02, 0xC0, 0xF1};
    Bytes withExtra = reply;
    withExtra.push_back(0x55); // a trailing 0x00 would complete any frame: CRC arithmetic
    Bytes withLeading = {0x00};
    withLeading.insert(withLeading.end(), reply.begin(), reply.end());
    // The CRC of the first two bytes, appended low byte first, makes the four-byte case a complete
    // frame.
    const std::uint16_t twoByteCrc = ModbusCrc16(reply.data(), 2);

    const struct {
        const char* name;
        Bytes rx;
        bool complete;
    } cases[] = {
        {"exception reply", reply, true},
        {"three bytes", {0x01, 0x83, 0x02}, false},
        {"three bytes that end in a CRC", {0xFF, 0xFF, 0xFF}, false},
        {"four bytes: two and their CRC",
         {0x01, 0x83, static_cast<unsigned char>(twoByteCrc), static_cast<unsigned char>(twoByteCrc >> 8)},
         true},
        {"frame plus one byte", withExtra, false},
        {"one byte before the frame", withLeading, false},
        {"last CRC byte missing", Bytes(reply.begin(), reply.end() - 1), false},
    };
    // Fewer than four bytes is never complete, even when the last two equal the CRC of the first.
    // A byte before or after the frame shifts which two bytes are read as the CRC.
    for (const auto& c : cases)
        EXPECT_EQ(ModbusMasterDatalink::IsCompleteFrame(c.rx), c.complete) << c.name;
}

TEST(ModbusError, KindsCodesAndTexts)
{
    // A timeout carries kind 1 and ReplyTooShortError kind 0, and neither has an exception code.
    // what() works through the base class.
    const Modbus::TimeoutError timeout("No reply from node");
    EXPECT_EQ(timeout.kind, 1u);
    EXPECT_EQ(timeout.exceptionCode, 0u);
    const Modbus::ReplyTooShortError tooShort("short");
    EXPECT_EQ(tooShort.kind, 0u);
    const Modbus::Error& asBase = timeout;
    EXPECT_STREQ(asBase.what(), "No reply from node");

    const struct {
        unsigned code;
        const char* text;
    } texts[] = {{1, "illegal function"},     {2, "illegal data address"},  {3, "the value requested is not valid"},
                 {4, "device failure"},       {6, "device busy"},           {5, "unknown Modbus error"},
                 {0, "unknown Modbus error"}, {255, "unknown Modbus error"}};
    // Codes with no text of their own, 5 and 0 included, fall back to the same text.
    for (const auto& t : texts)
        EXPECT_EQ(Modbus::ExceptionCodeText(static_cast<std::uint8_t>(t.code)), t.text) << t.code;
}

} // namespace
