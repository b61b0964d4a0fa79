#include "comms/modbus/ModbusCrc16.h"
#include "comms/modbus/ModbusError.h"
#include "comms/modbus/ModbusMasterDatalink.h"
#include "comms/modbus/ModbusReplyParsers.h"
#include "tests/support/CaughtError.h"
#include "tests/support/FakeByteLink.h"

#include <boost/thread/latch.hpp>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>

namespace {

using Bytes = std::vector<unsigned char>;
using namespace std::chrono_literals;

const auto Limit = boost::chrono::seconds(5);

class DatalinkTest : public ::testing::Test {
protected:
    // Reads one holding register at addr: function 3, reply value decoded.
    boost::future<unsigned short> ReadOne(std::uint16_t addr)
    {
        handles.emplace_back();
        return datalink->QueueRequest<unsigned short>(
            3, {static_cast<unsigned char>(addr >> 8), static_cast<unsigned char>(addr), 0x00, 0x01},
            ModbusReplyParsers::ParseReadRegisterReply, &handles.back());
    }

    void Settle() { ASSERT_TRUE(link.WaitUntilDelivered(5000ms)); }

    FakeByteLink link;
    std::unique_ptr<ModbusMasterDatalink> datalink = std::make_unique<ModbusMasterDatalink>(&link);
    std::list<ModbusMasterDatalink::RequestHandle> handles;
};

TEST_F(DatalinkTest, AnswersAndChecksReplies)
{
    const struct {
        const char* name;
        Bytes reply; // without CRC
        std::uint32_t kind;
        unsigned code;
        const char* text; // null: success with value 7
    } cases[] = {
        {"value", {0x01, 0x03, 0x02, 0x00, 0x07}, 0, 0, nullptr},
        {"exception reply", {0x01, 0x83, 0x02}, 2, 2, "node returned an error: illegal data address"},
        {"exception reply without code", {0x01, 0x83}, 0, 0, "node returned an error, with no exception code"},
        {"wrong node", {0x02, 0x03, 0x02, 0x00, 0x07}, 0, 0, "wrong node replied!"},
        {"wrong function", {0x01, 0x04, 0x02, 0x00, 0x07}, 0, 0, "node's reply does not correspond to the request sent"},
        {"parser refuses", {0x01, 0x03, 0x04, 0x00, 0x07, 0x00, 0x00}, 0, 0, "ReadRegister: reply contents invalid"},
    };
    std::size_t sent = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto first = ReadOne(1);
        auto second = ReadOne(2);
        ASSERT_TRUE(link.WaitForSent(++sent, 5000ms));
        EXPECT_EQ(link.SentCount(), sent) << "the second request waits for the first reply";
        link.Deliver(WithCrc(c.reply));
        ASSERT_TRUE(link.WaitForSent(++sent, 5000ms)) << "the next request goes out at once";
        ASSERT_EQ(first.wait_for(Limit), boost::future_status::ready);
        if (c.text) {
            const auto e = CaughtError<Modbus::Error>([&]() { first.get(); });
            ASSERT_TRUE(e);
            EXPECT_EQ(e->kind, c.kind);
            EXPECT_EQ(e->exceptionCode, c.code);
            EXPECT_STREQ(e->what(), c.text);
        } else {
            EXPECT_EQ(first.get(), 7);
        }
        link.Deliver(WithCrc({0x01, 0x03, 0x02, 0x00, 0x08}));
        EXPECT_EQ(second.get(), 8);
    }
    EXPECT_EQ(link.SentFrames()[1], WithCrc({0x01, 0x03, 0x00, 0x02, 0x00, 0x01}));
}

TEST_F(DatalinkTest, AFragmentedReplyCompletesOnItsLastCrcByte)
{
    auto value = ReadOne(0);
    ASSERT_TRUE(link.WaitForSent(1, 5000ms));
    const Bytes reply = WithCrc({0x01, 0x03, 0x02, 0x12, 0x34});
    link.Deliver(Bytes(reply.begin(), reply.begin() + 2));
    link.Deliver(Bytes(reply.begin() + 2, reply.end() - 1));
    Settle();
    EXPECT_FALSE(value.is_ready());
    link.Deliver(Bytes(reply.end() - 1, reply.end()));
    ASSERT_EQ(value.wait_for(Limit), boost::future_status::ready);
    EXPECT_EQ(value.get(), 0x1234);
}

TEST_F(DatalinkTest, ATooShortFrameKeepsTheRequestInFlight)
{
    // A parser that needs 7 payload bytes; the first frame passes its CRC with only 3.
    handles.emplace_back();
    auto value = datalink->QueueRequest<std::size_t>(
        3, {0, 0, 0, 1},
        [](const Bytes& payload) {
            if (payload.size() < 7)
                throw Modbus::ReplyTooShortError("short");
            return payload.size();
        },
        &handles.back());
    ASSERT_TRUE(link.WaitForSent(1, 5000ms));
    Bytes whole = WithCrc({0x01, 0x03, 0x02, 0x00, 0x07});
    link.Deliver(whole);
    Settle();
    EXPECT_FALSE(value.is_ready());

    Bytes rest = {0xAB, 0xCD};
    whole.insert(whole.end(), rest.begin(), rest.end());
    const std::uint16_t crc = ModbusCrc16(whole.data(), static_cast<std::uint16_t>(whole.size()));
    rest.push_back(static_cast<unsigned char>(crc & 0xFF));
    rest.push_back(static_cast<unsigned char>(crc >> 8));
    link.Deliver(rest);
    ASSERT_EQ(value.wait_for(Limit), boost::future_status::ready);
    EXPECT_EQ(value.get(), 7u);
}

TEST_F(DatalinkTest, SilenceFailsTheWholeQueueAfter500ms)
{
    const auto start = std::chrono::steady_clock::now();
    std::vector<boost::future<unsigned short> > futures;
    for (int i = 0; i < 3; ++i)
        futures.push_back(ReadOne(static_cast<std::uint16_t>(i)));
    for (auto& f : futures) {
        ASSERT_EQ(f.wait_for(Limit), boost::future_status::ready);
        const auto e = CaughtError<Modbus::TimeoutError>([&]() { f.get(); });
        ASSERT_TRUE(e);
        EXPECT_EQ(e->kind, 1u);
        EXPECT_STREQ(e->what(), "No reply from node");
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, 450ms);
    EXPECT_LT(elapsed, 3000ms);
    EXPECT_EQ(link.SentCount(), 1u) << "nothing is resent";

    auto next = ReadOne(9);
    EXPECT_TRUE(link.WaitForSent(2, 1000ms)) << "the next request is sent at once";
    link.Deliver(WithCrc({0x01, 0x03, 0x02, 0x00, 0x09}));
    EXPECT_EQ(next.get(), 9);
}

TEST_F(DatalinkTest, BytesWhileIdleAndTrailingBytesAreNotAReply)
{
    link.Deliver({0x01, 0x03, 0x02});
    Settle();
    auto value = ReadOne(0);
    ASSERT_TRUE(link.WaitForSent(1, 5000ms));
    link.Deliver(WithCrc({0x01, 0x03, 0x02, 0x00, 0x05}));
    EXPECT_EQ(value.get(), 5) << "idle bytes must not prefix the reply";

    auto late = ReadOne(0);
    ASSERT_TRUE(link.WaitForSent(2, 5000ms));
    Bytes withTrailer = WithCrc({0x01, 0x03, 0x02, 0x00, 0x05});
    withTrailer.push_back(0x55);
    link.Deliver(withTrailer);
    EXPECT_THROW(late.get(), Modbus::TimeoutError);
}

TEST_F(DatalinkTest, AReplyLongerThanTheLongestFrameTimesOut)
{
    // 258 bytes that would pass every check, and their CRC: longer than any frame can be.
    Bytes junk = {0x01, 0x03, 0x02, 0x00, 0x05};
    junk.resize(258, 0x00);
    const Bytes overLong = WithCrc(junk);
    auto value = ReadOne(0);
    ASSERT_TRUE(link.WaitForSent(1, 5000ms));
    link.Deliver(Bytes(overLong.begin(), overLong.begin() + 200));
    link.Deliver(Bytes(overLong.begin() + 200, overLong.end()));
    EXPECT_THROW(value.get(), Modbus::TimeoutError);
}

TEST_F(DatalinkTest, OverLongRequestDataIsRefusedBeforeAnyTraffic)
{
    handles.emplace_back();
    EXPECT_THROW(datalink->QueueRequest<Bytes>(16, Bytes(253, 0), ModbusReplyParsers::ParseReadRegistersAsData, &handles.back()),
                 Modbus::Error);
    EXPECT_FALSE(link.WaitForSent(1, 50ms));
}

TEST_F(DatalinkTest, CancellingWaitingAndInFlightRequests)
{
    auto inFlight = ReadOne(1);
    auto waiting = ReadOne(2);
    auto other = ReadOne(3);
    ASSERT_TRUE(link.WaitForSent(1, 5000ms));
    datalink->CancelRequest(*std::next(handles.begin())); // waiting
    datalink->CancelRequest(handles.front());             // in flight: abandoned
    EXPECT_THROW(waiting.get(), boost::broken_promise);

    link.Deliver(WithCrc({0x02, 0x99})); // consumed unchecked: no error reaches anybody
    ASSERT_TRUE(link.WaitForSent(2, 5000ms));
    EXPECT_EQ(link.SentFrames()[1], WithCrc({0x01, 0x03, 0x00, 0x03, 0x00, 0x01})) << "the cancelled one is never sent";
    link.Deliver(WithCrc({0x01, 0x03, 0x02, 0x00, 0x03}));
    EXPECT_EQ(other.get(), 3);
    // Dropped with its reply, never completed.
    EXPECT_THROW(inFlight.get(), boost::broken_promise);
}

TEST_F(DatalinkTest, DestroyingDuringADeliveryTouchesNothingFreed)
{
    boost::latch entered(1);
    boost::latch release(1);
    handles.emplace_back();
    auto value = datalink->QueueRequest<int>(
        3, {0, 0, 0, 1},
        [&](const Bytes&) {
            entered.count_down();
            release.wait_for(boost::chrono::seconds(5));
            return 1;
        },
        &handles.back());
    ASSERT_TRUE(link.WaitForSent(1, 5000ms));
    link.Deliver(WithCrc({0x01, 0x03, 0x02, 0x00, 0x01}));
    ASSERT_EQ(entered.wait_for(boost::chrono::seconds(5)), boost::cv_status::no_timeout);
    datalink.reset(); // while the reply is being handled on the link's thread
    release.count_down();
    Settle();
    EXPECT_EQ(value.get(), 1);
}

} // namespace
