/*
 * Drives ModbusMasterDatalink against fake links. FakeByteLink records sent frames and delivers
 * bytes when told to. TimedByteLink answers each Send with chunks at set delays. Requests are
 * queued with QueueRequest, each with a parser and a RequestHandle. They go out one at a time,
 * each waiting for its reply, a reply timeout or a quiet line before the next is sent. The tests
 * cover reply checks, fragmented and over-long replies, and how timeouts and their restarts are
 * counted. They also cover late or foreign replies, cancellation, destruction during a delivery,
 * the timer thread's cost and the process-wide halt.
 */
#include "comms/modbus/ModbusMasterDatalink.h"

#include "comms/modbus/ModbusCrc16.h"
#include "comms/modbus/ModbusError.h"
#include "comms/modbus/ModbusReplyParsers.h"
#include "tests/support/CaughtError.h"
#include "tests/support/FakeByteLink.h"
#include "tests/support/TimedByteLink.h"

#include <algorithm>
#include <atomic>
#include <boost/thread/latch.hpp>
#include <boost/thread/scoped_thread.hpp>
#include <chrono>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <sys/types.h>

namespace {

using Bytes = std::vector<unsigned char>;
using namespace std::chrono_literals;

const auto Limit = boost::chrono::seconds(5);

// One FakeByteLink and a datalink over it per test. Handles live in a std::list because its
// elements never move, so the pointers passed to QueueRequest stay valid as more requests are
// added.
class DatalinkTest : public ::testing::Test {
protected:
    // Reads one holding register at addr: function 3, reply value decoded.
    boost::future<unsigned short> ReadOne(std::uint16_t addr)
    {
        // The handle must exist before the call, because QueueRequest takes its address.
        handles.emplace_back();
        return datalink->QueueRequest<unsigned short>(
            3, {static_cast<unsigned char>(addr >> 8), static_cast<unsigned char>(addr), 0x00, 0x01},
            ModbusReplyParsers::ParseReadRegisterReply, &handles.back());
    }

    // Waits until every delivered chunk has been handled, so a later is_ready check does not race
    // the link's thread.
    void Settle() { ASSERT_TRUE(link.WaitUntilDelivered(5000ms)); }

    FakeByteLink link;
    // Declared after link, so it is destroyed first. Held by unique_ptr so that a test can destroy
    // it early.
    std::unique_ptr<ModbusMasterDatalink> datalink = std::make_unique<ModbusMasterDatalink>(&link);
    std::list<ModbusMasterDatalink::RequestHandle> handles;
};

TEST_F(DatalinkTest, AnswersAndChecksReplies)
{
    // Each case answers the first of two reads. An exception reply is the function with its top
    // bit set, 0x83 for function 3, followed by a code, and gives kind 2. Without the code, or
    // from node 2, the error is kind 0.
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
    };
    std::size_t sent = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto first = ReadOne(1);
        auto second = ReadOne(2);
        // Two frames go out per case, so sent grows by two each pass. Only the first request is
        // out until its reply arrives.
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
        // The second read's reply carries 8. Reading it leaves the queue empty for the next case.
        link.Deliver(WithCrc({0x01, 0x03, 0x02, 0x00, 0x08}));
        EXPECT_EQ(second.get(), 8);
    }
    // Frame 1 is the first case's second read: node 1, function 3, address 2, count 1.
    EXPECT_EQ(link.SentFrames()[1], WithCrc({0x01, 0x03, 0x00, 0x02, 0x00, 0x01}));
}

TEST_F(DatalinkTest, AFragmentedReplyCompletesOnItsLastCrcByte)
{
    auto value = ReadOne(0);
    ASSERT_TRUE(link.WaitForSent(1, 5000ms));
    const Bytes reply = WithCrc({0x01, 0x03, 0x02, 0x12, 0x34});
    link.Deliver(Bytes(reply.begin(), reply.begin() + 2));
    link.Deliver(Bytes(reply.begin() + 2, reply.end() - 1));
    // Six of the seven reply bytes are in. Settle makes sure they were handled before the check
    // that the value is not yet ready.
    Settle();
    EXPECT_FALSE(value.is_ready());
    link.Deliver(Bytes(reply.end() - 1, reply.end()));
    ASSERT_EQ(value.wait_for(Limit), boost::future_status::ready);
    EXPECT_EQ(value.get(), 0x1234);
}

TEST_F(DatalinkTest, ATooShortFrameKeepsTheRequestInFlight)
{
    // A parser that needs 7 payload bytes; the first frame passes its CRC with only 3 of the
    // byte count's 6.
    handles.emplace_back();
    auto value = datalink->QueueRequest<std::size_t>(
        3, {0, 0, 0, 3},
        [](const Bytes& payload) {
            if (payload.size() < 7)
                throw Modbus::ReplyTooShortError("short");
            return payload.size();
        },
        &handles.back());
    ASSERT_TRUE(link.WaitForSent(1, 5000ms));
    // The byte count says 6 but only two data bytes follow. The frame passes its CRC, the parser
    // gets 3 bytes and throws ReplyTooShortError, and the request stays in flight with the bytes
    // kept.
    Bytes whole = WithCrc({0x01, 0x03, 0x06, 0x00, 0x07});
    link.Deliver(whole);
    Settle();
    EXPECT_FALSE(value.is_ready());

    // The rest is two data bytes and a CRC over everything received so far, old CRC included. The
    // payload thus becomes 06 00 07, the two old CRC bytes, then AB CD: 7 bytes.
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
    // Three reads, one sent. When the reply timeout passes in silence, every queued read fails,
    // not just the one in flight.
    const auto start = std::chrono::steady_clock::now();
    std::vector<boost::future<unsigned short>> futures;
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
    // 50 ms of slack below the 500 ms reply timeout for timer granularity.
    EXPECT_GE(elapsed, 450ms);
    EXPECT_LT(elapsed, 3000ms);
    EXPECT_EQ(link.SentCount(), 1u) << "nothing is resent";

    // The next request waits for a quiet line; a late reply meanwhile is discarded.
    auto next = ReadOne(9);
    // A late reply to the timed-out read arrives. The next request is held for at least 300 ms
    // after it and goes out within 3 s.
    link.Deliver(WithCrc({0x01, 0x03, 0x02, 0x00, 0x01}));
    EXPECT_FALSE(link.WaitForSent(2, 300ms)) << "sent while the line may still carry a late reply";
    EXPECT_TRUE(link.WaitForSent(2, 3000ms));
    link.Deliver(WithCrc({0x01, 0x03, 0x02, 0x00, 0x09}));
    EXPECT_EQ(next.get(), 9);
}

TEST_F(DatalinkTest, BytesWhileIdleAndTrailingBytesAreNotAReply)
{
    // Bytes that arrive with no request in flight are dropped. Otherwise they would prefix the
    // later reply and break its CRC.
    link.Deliver({0x01, 0x03, 0x02});
    Settle();
    auto value = ReadOne(0);
    ASSERT_TRUE(link.WaitForSent(1, 5000ms));
    link.Deliver(WithCrc({0x01, 0x03, 0x02, 0x00, 0x05}));
    EXPECT_EQ(value.get(), 5) << "idle bytes must not prefix the reply";

    auto late = ReadOne(0);
    ASSERT_TRUE(link.WaitForSent(2, 5000ms));
    Bytes withTrailer = WithCrc({0x01, 0x03, 0x02, 0x00, 0x05});
    // A byte after the CRC makes the buffer incomplete, and nothing more arrives, so the read
    // times out.
    withTrailer.push_back(0x55);
    link.Deliver(withTrailer);
    EXPECT_THROW(late.get(), Modbus::TimeoutError);
}

TEST_F(DatalinkTest, AReplyLongerThanTheLongestFrameTimesOut)
{
    // 258 bytes that would pass every check, and their CRC: longer than any frame can be.
    Bytes junk = {0x01, 0x03, 0x02, 0x00, 0x05};
    // A five-byte start padded with zeros to 258 bytes. With its CRC that is 260 bytes, four past
    // the longest frame.
    junk.resize(258, 0x00);
    const Bytes overLong = WithCrc(junk);
    auto value = ReadOne(0);
    ASSERT_TRUE(link.WaitForSent(1, 5000ms));
    // Split into 200 and 60 bytes, so the length limit has to hold across chunks.
    link.Deliver(Bytes(overLong.begin(), overLong.begin() + 200));
    link.Deliver(Bytes(overLong.begin() + 200, overLong.end()));
    EXPECT_THROW(value.get(), Modbus::TimeoutError);
}

TEST_F(DatalinkTest, OverLongRequestDataIsRefusedBeforeAnyTraffic)
{
    handles.emplace_back();
    EXPECT_THROW(
        datalink->QueueRequest<Bytes>(16, Bytes(253, 0), ModbusReplyParsers::ParseReadRegistersAsData, &handles.back()),
        Modbus::Error);
    // The throw comes from QueueRequest itself, so no frame may appear even after 50 ms.
    EXPECT_FALSE(link.WaitForSent(1, 50ms));
}

TEST_F(DatalinkTest, CancellingWaitingAndInFlightRequests)
{
    auto inFlight = ReadOne(1);
    auto waiting = ReadOne(2);
    auto other = ReadOne(3);
    ASSERT_TRUE(link.WaitForSent(1, 5000ms));
    // handles holds the in-flight, waiting and other reads in that order, so std::next picks the
    // waiting one.
    datalink->CancelRequest(*std::next(handles.begin())); // waiting
    datalink->CancelRequest(handles.front()); // in flight: abandoned
    EXPECT_THROW(waiting.get(), boost::broken_promise);

    // The abandoned request still owns the line. The third read goes out only once this reply has
    // been consumed.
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
    // entered signals that the parser is running on the link's thread. release keeps it there
    // while the datalink is destroyed.
    boost::latch entered(1);
    boost::latch release(1);
    handles.emplace_back();
    auto value = datalink->QueueRequest<int>(
        3, {0, 0, 0, 1},
        [&](const Bytes&) {
            entered.count_down();
            // Bounded at 5 s, so a release that never comes cannot hold the link's thread for
            // ever.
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
    // The parser ran to its end after the datalink was gone, and its value still reaches the
    // future.
    EXPECT_EQ(value.get(), 1);
}

// A parser that hands back the reply's data part, so that only the datalink's own checks count.
Bytes WholePayload(const Bytes& payload)
{
    return payload;
}

boost::future<Bytes> QueueRaw(ModbusMasterDatalink& datalink, std::list<ModbusMasterDatalink::RequestHandle>& handles,
                              unsigned char function, const Bytes& data)
{
    // The same list rule applies: the handle's address must stay valid while the request lives.
    handles.emplace_back();
    return datalink.QueueRequest<Bytes>(function, data, WholePayload, &handles.back());
}

Bytes Frame(unsigned char function, const Bytes& data)
{
    // Node 1, the function and the data, followed by their CRC.
    Bytes frame = {0x01, function};
    frame.insert(frame.end(), data.begin(), data.end());
    return WithCrc(frame);
}

// Reads of holding registers answered as if register n held the value n.
Bytes RegistersFromTheirAddresses(const Bytes& request)
{
    // Address and count are bytes 2 to 5 of the request frame, high byte first. For address 1000
    // and count 10, the reply has byte count 20 and values 1000 to 1009.
    const unsigned addr = static_cast<unsigned>(request[2] << 8 | request[3]);
    const unsigned count = static_cast<unsigned>(request[4] << 8 | request[5]);
    Bytes data = {static_cast<unsigned char>(2 * count)};
    for (unsigned i = 0; i < count; ++i) {
        data.push_back(static_cast<unsigned char>((addr + i) >> 8));
        data.push_back(static_cast<unsigned char>(addr + i));
    }
    // The reply keeps the request's function byte.
    return Frame(request[1], data);
}

// The values RegistersFromTheirAddresses reports for the same range, for comparison with a parsed
// read.
std::vector<unsigned short> Registers(unsigned addr, unsigned count)
{
    std::vector<unsigned short> values;
    for (unsigned i = 0; i < count; ++i)
        values.push_back(static_cast<unsigned short>(addr + i));
    return values;
}

boost::future<std::vector<unsigned short>>
ReadTen(ModbusMasterDatalink& datalink, std::list<ModbusMasterDatalink::RequestHandle>& handles, unsigned addr)
{
    handles.emplace_back();
    // Count 0x0A asks for ten registers, so a reply to any ReadTen has the same length.
    return datalink.QueueRequest<std::vector<unsigned short>>(
        3, {static_cast<unsigned char>(addr >> 8), static_cast<unsigned char>(addr), 0x00, 0x0A},
        ModbusReplyParsers::ParseReadRegistersAsUInt16s, &handles.back());
}

// Sleeps in whole milliseconds, rounding the remaining time down. A time already past returns at
// once.
void SleepUntil(std::chrono::steady_clock::time_point when)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - std::chrono::steady_clock::now());
    if (left.count() > 0)
        boost::this_thread::sleep_for(boost::chrono::milliseconds(left.count()));
}

// Reads two registers. The parser takes the whole reply; a shorter piece, as one that passed its
// CRC by chance, it refuses once `whileParsingAPiece` has run, with the datalink's lock held.
boost::future<Bytes> ReadTwo(ModbusMasterDatalink& datalink, ModbusMasterDatalink::RequestHandle& handle,
                             std::function<void()> whileParsingAPiece)
{
    return datalink.QueueRequest<Bytes>(
        3, {0x00, 0x00, 0x00, 0x02},
        [whileParsingAPiece = std::move(whileParsingAPiece)](const Bytes& payload) {
            // Five bytes are the byte count and two registers. A piece that passed its CRC early
            // gives fewer.
            if (payload.size() >= 5)
                return payload;
            whileParsingAPiece();
            throw Modbus::ReplyTooShortError("short");
        },
        &handle);
}

TEST(DatalinkReplyCheck, RepliesThatAnswerAnotherRequestFailTheirRequest)
{
    const struct {
        const char* name;
        unsigned char function;
        Bytes request;
        Bytes goodReply;
        Bytes badReply;
    } cases[] = {
        {"other function", 3, {0x00, 0x01, 0x00, 0x01}, {0x02, 0x00, 0x07}, {}},
        {"fewer registers than asked for", 3, {0x00, 0x00, 0x00, 0x03}, {0x06, 0, 1, 0, 2, 0, 3}, {0x04, 0, 1, 0, 2}},
        {"more input registers than asked for", 4, {0x00, 0x00, 0x00, 0x01}, {0x02, 0, 1}, {0x04, 0, 1, 0, 2}},
        {"bits of another count", 1, {0x00, 0x00, 0x00, 0x0A}, {0x02, 0x01, 0x02}, {0x01, 0x01}},
        {"register written at another address",
         6,
         {0x00, 0x05, 0x00, 0x09},
         {0x00, 0x05, 0x00, 0x09},
         {0x00, 0x06, 0x00, 0x09}},
        {"register written with another value",
         6,
         {0x00, 0x05, 0x00, 0x09},
         {0x00, 0x05, 0x00, 0x09},
         {0x00, 0x05, 0x00, 0x08}},
        {"coil written at another address",
         5,
         {0x03, 0xA2, 0xFF, 0x00},
         {0x03, 0xA2, 0xFF, 0x00},
         {0x03, 0xA3, 0xFF, 0x00}},
        {"coil written the other way", 5, {0x03, 0xA2, 0xFF, 0x00}, {0x03, 0xA2, 0xFF, 0x00}, {0x03, 0xA2, 0x00, 0x00}},
        {"registers written at another address",
         16,
         {0x00, 0x07, 0x00, 0x02, 0x04, 1, 2, 3, 4},
         {0x00, 0x07, 0x00, 0x02},
         {0x00, 0x08, 0x00, 0x02}},
        {"another number of registers written",
         16,
         {0x00, 0x07, 0x00, 0x02, 0x04, 1, 2, 3, 4},
         {0x00, 0x07, 0x00, 0x02},
         {0x00, 0x07, 0x00, 0x01}},
        {"one register and bytes beyond its byte count",
         3,
         {0x00, 0x01, 0x00, 0x01},
         {0x02, 0xAA, 0xBB},
         {0x02, 0xAA, 0xBB, 0xCC, 0xDD}},
        {"input registers and a byte beyond their byte count",
         4,
         {0x00, 0x00, 0x00, 0x02},
         {0x04, 0, 1, 0, 2},
         {0x04, 0, 1, 0, 2, 0}},
        {"bits and a byte beyond their byte count",
         2,
         {0x00, 0x00, 0x00, 0x0A},
         {0x02, 0x01, 0x02},
         {0x02, 0x01, 0x02, 0x03}},
        {"the reply to another maker's command",
         100,
         {0x04, 0x00, 0x09, 0x00, 0x05},
         {0x04, 0x00, 0x09, 0xAA, 0xBB},
         {0x04, 0x00, 0x0A, 0xAA, 0xBB}},
        {"a maker's command of another high byte", 100, {0x02, 0x00, 0x09}, {0x02, 0x00, 0x09}, {0x02, 0x01, 0x09}},
    };
    // A fresh link, datalink and handle list per case, so a quiet-line wait left by one case
    // cannot hold up the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeByteLink link;
        ModbusMasterDatalink datalink(&link);
        std::list<ModbusMasterDatalink::RequestHandle> handles;

        // The good reply first shows that the request and its reply shape are accepted, so the
        // failure that follows can only come from the bad reply.
        auto good = QueueRaw(datalink, handles, c.function, c.request);
        ASSERT_TRUE(link.WaitForSent(1, 5000ms));
        link.Deliver(Frame(c.function, c.goodReply));
        EXPECT_EQ(good.get(), c.goodReply);

        auto bad = QueueRaw(datalink, handles, c.function, c.request);
        ASSERT_TRUE(link.WaitForSent(2, 5000ms));
        // An empty bad reply stands for the good data sent under the next function number.
        link.Deliver(c.badReply.empty() ? Frame(static_cast<unsigned char>(c.function + 1), c.goodReply)
                                        : Frame(c.function, c.badReply));
        ASSERT_EQ(bad.wait_for(Limit), boost::future_status::ready);
        const auto e = CaughtError<Modbus::Error>([&]() { bad.get(); });
        ASSERT_TRUE(e);
        EXPECT_EQ(e->kind, 0u);
        // Every such refusal is kind 0 with this one text.
        EXPECT_STREQ(e->what(), "node's reply does not correspond to the request sent");
    }
}

// A one-register read's value as its two bytes, high byte first.
Bytes RegisterBytes(const Bytes& payload)
{
    // Any error from ParseReadRegisterReply propagates. The value comes back as two bytes, so all
    // cases share one parser type.
    const unsigned short value = ModbusReplyParsers::ParseReadRegisterReply(payload);
    return {static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
}

TEST(DatalinkReplyCheck, AfterAReplyToAnotherRequestTheLineMustFallQuiet)
{
    const struct {
        const char* name;
        unsigned char function;
        Bytes request;
        Bytes (*parser)(const Bytes&);
        Bytes foreignReply; // refused
        Bytes lateReply; // the refused request's own reply, late
        Bytes nextReply;
        Bytes nextResult;
    } cases[] = {
        {"a stray two-register reply",
         3,
         {0x00, 0x01, 0x00, 0x01},
         RegisterBytes,
         {0x04, 0x00, 0x07, 0x00, 0x08},
         {0x02, 0x00, 0x01},
         {0x02, 0x00, 0x02},
         {0x00, 0x02}},
        {"a one-register reply with bytes beyond its byte count",
         3,
         {0x00, 0x01, 0x00, 0x01},
         RegisterBytes,
         {0x02, 0xAA, 0xBB, 0xCC, 0xDD},
         {0x02, 0x00, 0x01},
         {0x02, 0x00, 0x02},
         {0x00, 0x02}},
        {"the reply to another maker's command",
         100,
         {0x04, 0x00, 0x09, 0x00, 0x05},
         ModbusReplyParsers::ParseHlwCommandReply,
         {0x04, 0x00, 0x0A, 0xAA, 0xBB},
         {0x04, 0x00, 0x09, 0xAA, 0xBB},
         {0x03, 0x00, 0x09, 0xCC},
         {0xCC}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeByteLink link;
        ModbusMasterDatalink datalink(&link);
        ModbusMasterDatalink::RequestHandle refusedHandle, nextHandle;
        // Two identical requests queued; only the first is sent.
        auto refused = datalink.QueueRequest<Bytes>(c.function, c.request, c.parser, &refusedHandle);
        auto next = datalink.QueueRequest<Bytes>(c.function, c.request, c.parser, &nextHandle);
        ASSERT_TRUE(link.WaitForSent(1, 5000ms));
        link.Deliver(Frame(c.function, c.foreignReply));
        EXPECT_EQ(ErrorText<Modbus::Error>([&]() { refused.get(); }),
                  "node's reply does not correspond to the request sent");
        // The refused request's own reply arrives late. The next request must wait it out: not
        // sent within 300 ms, but sent within 3 s.
        link.Deliver(Frame(c.function, c.lateReply));
        EXPECT_FALSE(link.WaitForSent(2, 300ms)) << "sent while its predecessor's reply was still coming in";
        ASSERT_TRUE(link.WaitForSent(2, 3000ms));
        link.Deliver(Frame(c.function, c.nextReply));
        EXPECT_EQ(next.get(), c.nextResult);
    }
}

// A slave whose first reply comes 700 ms after its request, 200 ms after the master gave up,
// and whose later replies take 20 ms each; the reads after the timeout ask for as many registers
// as the late reply carries.
TEST(DatalinkLateReply, ALateReplyIsNeverTakenForAnotherRequest)
{
    // Request 0 is answered after 700 ms, past the 500 ms timeout. Every later one is answered
    // after 20 ms with the registers it asked for.
    TimedByteLink link([](std::size_t index, const Bytes& frame) {
        return std::vector<TimedByteLink::TimedChunk>{{index == 0 ? 700ms : 20ms, RegistersFromTheirAddresses(frame)}};
    });
    ModbusMasterDatalink datalink(&link);
    std::list<ModbusMasterDatalink::RequestHandle> handles;

    auto timedOut = ReadTen(datalink, handles, 100);
    // The first read times out while its reply is still on the way.
    EXPECT_THROW(timedOut.get(), Modbus::TimeoutError);

    std::vector<boost::future<std::vector<unsigned short>>> reads;
    const unsigned numReads = 40;
    // Forty reads of ten registers, each at its own address. A reply taken for the wrong read then
    // shows as wrong values, not as a length error.
    for (unsigned i = 0; i < numReads; ++i)
        reads.push_back(ReadTen(datalink, handles, 1000 + 10 * i));
    for (unsigned i = 0; i < numReads; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(reads[i].wait_for(Limit), boost::future_status::ready);
        try {
            EXPECT_EQ(reads[i].get(), Registers(1000 + 10 * i, 10));
        } catch (const std::exception& e) {
            ADD_FAILURE() << "read failed: " << e.what();
        }
    }
    // Still in step: the next read is answered by its own reply.
    EXPECT_EQ(ReadTen(datalink, handles, 5000).get(), Registers(5000, 10));
    // Every timed chunk, the late reply included, must have been handled before the link goes.
    EXPECT_TRUE(link.WaitUntilDelivered(5000ms));
}

// Two reads of the same register; the copy of the first one's reply reaches the datalink from a
// second delivering thread while the first reply is still being handled, so it waits for the
// datalink's lock when the second read would go out.
TEST(DatalinkLateReply, BytesStillOnTheirWayInAtASendNeverAnswerThatRequest)
{
    FakeByteLink link;
    ModbusMasterDatalink datalink(&link);
    const Bytes reply = WithCrc({0x01, 0x03, 0x02, 0x00, 0x07});
    bool copyWaited = false;
    boost::scoped_thread<> copyDelivery; // joined before the datalink goes
    // Whatever fails, the first reply's handling, its parser included, has returned before the
    // above go: the parser gives up on the copy well within the test's own waits.
    struct DeliveriesHandled {
        FakeByteLink& link;
        ~DeliveriesHandled() { EXPECT_TRUE(link.WaitUntilDelivered(10s)) << "a delivery still runs as the test ends"; }
    } handled{link};
    ModbusMasterDatalink::RequestHandle firstHandle, secondHandle;
    auto first = datalink.QueueRequest<unsigned short>(
        3, {0x00, 0x01, 0x00, 0x01},
        [&](const Bytes& payload) {
            // Runs during the first reply's handling. A second thread delivers a copy of the same
            // reply, which has to wait for the datalink's lock.
            copyDelivery = boost::scoped_thread<>(boost::thread([&link, reply] { link.DeliverHere(reply); }));
            const auto deadline = std::chrono::steady_clock::now() + 2s;
            // Polls up to 2 s until DeliveriesWaiting shows the copy blocked. The copy is
            // therefore queued before the second read can go out.
            while (datalink.DeliveriesWaiting() == 0 && std::chrono::steady_clock::now() < deadline)
                boost::this_thread::sleep_for(boost::chrono::milliseconds(1));
            copyWaited = datalink.DeliveriesWaiting() == 1;
            return ModbusReplyParsers::ParseReadRegisterReply(payload);
        },
        &firstHandle);
    auto second = datalink.QueueRequest<unsigned short>(3, {0x00, 0x01, 0x00, 0x01},
                                                        ModbusReplyParsers::ParseReadRegisterReply, &secondHandle);
    ASSERT_TRUE(link.WaitForSent(1, 5000ms));
    link.Deliver(reply);
    ASSERT_EQ(first.wait_for(Limit), boost::future_status::ready);
    EXPECT_EQ(first.get(), 7);
    copyDelivery.join();
    // Without this check, a copy that never blocked would let the second read pass and prove
    // nothing.
    EXPECT_TRUE(copyWaited) << "the copy never waited at the datalink";

    ASSERT_TRUE(link.WaitForSent(2, 5000ms));
    link.Deliver(WithCrc({0x01, 0x03, 0x02, 0x00, 0x08}));
    ASSERT_EQ(second.wait_for(Limit), boost::future_status::ready);
    EXPECT_EQ(second.get(), 8) << "the copy of the first reply was taken for the second's";
}

TEST(DatalinkLateReply, ALineThatNeverFallsQuietHoldsTheNextRequestOnlySoLong)
{
    const auto start = std::chrono::steady_clock::now();
    // Stays -1 if the second Send never happens, which fails the lower-bound check.
    std::atomic<long> secondSentAfterMs{-1};
    // Request 0 gets no reply, and noise every 100 ms from 600 to 3500 ms keeps the line busy. Any
    // later Send records when it happened.
    TimedByteLink link([&](std::size_t index, const Bytes&) {
        std::vector<TimedByteLink::TimedChunk> chunks;
        if (index == 0) // no reply, then noise every 100 ms for 3 s
            for (int ms = 600; ms <= 3500; ms += 100)
                chunks.push_back({std::chrono::milliseconds(ms), {0x55}});
        else
            secondSentAfterMs = static_cast<long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                    .count());
        return chunks;
    });
    ModbusMasterDatalink datalink(&link);
    std::list<ModbusMasterDatalink::RequestHandle> handles;
    EXPECT_THROW(ReadTen(datalink, handles, 100).get(), Modbus::TimeoutError);
    auto next = ReadTen(datalink, handles, 200);
    // The second read is sent only once the quiet-line wait gives up.
    ASSERT_EQ(next.wait_for(Limit), boost::future_status::ready);
    EXPECT_THROW(next.get(), Modbus::TimeoutError) << "its reply is lost in the noise";
    // The second read goes out after the reply timeout plus the longest quiet-line wait. The
    // checks allow 50 ms of slack below and 600 ms above.
    const long bound = ModbusMasterDatalink::ReplyTimeoutMs + ModbusMasterDatalink::MaxQuietLineWaitMs;
    EXPECT_GE(secondSentAfterMs, bound - 50);
    EXPECT_LT(secondSentAfterMs, bound + 600);
}

TEST(DatalinkBoundedWait, PiecesThatPassTheirCrcByChanceRestartTheWaitButNotForEver)
{
    // The restart stands: a piece that passes its CRC at 400 ms, the rest at 800 ms.
    {
        // head passes its CRC alone. whole is head plus 0xBB with a fresh CRC over all of it, so
        // head's CRC becomes data. The full payload is 04, AA, the two old CRC bytes and BB: 5
        // bytes.
        const Bytes head = WithCrc({0x01, 0x03, 0x04, 0xAA});
        Bytes whole = head;
        whole.push_back(0xBB);
        whole = WithCrc(whole);
        const Bytes rest(whole.begin() + static_cast<std::ptrdiff_t>(head.size()), whole.end());
        TimedByteLink link([&](std::size_t, const Bytes&) {
            // With the default 500 ms timeout, the rest at 800 ms is in time only because the
            // piece at 400 ms restarted the wait.
            return std::vector<TimedByteLink::TimedChunk>{{400ms, head}, {800ms, rest}};
        });
        ModbusMasterDatalink datalink(&link);
        std::list<ModbusMasterDatalink::RequestHandle> handles;
        handles.emplace_back();
        auto value = ReadTwo(datalink, handles.back(), [] {});
        ASSERT_EQ(value.wait_for(Limit), boost::future_status::ready);
        EXPECT_EQ(value.get().size(), 5u);
    }
    // The restart counts from after the parser, however long a busy machine kept it: the piece
    // comes at once, its parser takes 800 ms of the 1 s timeout, the rest comes 600 ms later.
    {
        constexpr unsigned TimeoutMs = 1000;
        const Bytes head = WithCrc({0x01, 0x03, 0x04, 0xAA});
        Bytes whole = head;
        whole.push_back(0xBB);
        whole = WithCrc(whole);
        const Bytes rest(whole.begin() + static_cast<std::ptrdiff_t>(head.size()), whole.end());
        std::chrono::steady_clock::time_point sent; // set in Send, read after the link's lock
        TimedByteLink link([&](std::size_t, const Bytes&) {
            sent = std::chrono::steady_clock::now();
            // The piece comes at once and the rest 1400 ms after the send. The parser holds on
            // until 800 ms, so the rest arrives 600 ms after it returns. That is within 1000 ms
            // counted from the parser's end, but not from the send.
            return std::vector<TimedByteLink::TimedChunk>{{0ms, head}, {1400ms, rest}};
        });
        ModbusMasterDatalink datalink(&link);
        datalink.SetReplyTimeoutMs(TimeoutMs);
        ModbusMasterDatalink::RequestHandle handle;
        auto value = ReadTwo(datalink, handle, [&] { SleepUntil(sent + 800ms); });
        ASSERT_EQ(value.wait_for(Limit), boost::future_status::ready);
        try {
            EXPECT_EQ(value.get().size(), 5u);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "read failed: " << e.what();
        }
        EXPECT_TRUE(link.WaitUntilDelivered(5000ms));
    }
    // A device that goes on sending such pieces, 400 ms apart, while the byte count asks for more.
    {
        std::vector<TimedByteLink::TimedChunk> pieces;
        // Byte count 0xFA asks for 250 data bytes. Each piece adds two zero bytes and a fresh CRC
        // over everything so far, so the buffer is a complete but too-short frame after every
        // piece.
        Bytes sofar = WithCrc({0x01, 0x03, 0xFA, 0x00});
        pieces.push_back({400ms, sofar});
        for (int i = 2; i <= 6; ++i) {
            Bytes next = sofar;
            next.push_back(0x00);
            next.push_back(0x00);
            next = WithCrc(next);
            // Pieces 2 to 6 arrive at 800 to 2400 ms, six pieces in all.
            pieces.push_back({std::chrono::milliseconds(400 * i),
                              Bytes(next.begin() + static_cast<std::ptrdiff_t>(sofar.size()), next.end())});
            sofar = next;
        }
        TimedByteLink link([&](std::size_t, const Bytes&) { return pieces; });
        ModbusMasterDatalink datalink(&link);
        std::list<ModbusMasterDatalink::RequestHandle> handles;
        const auto start = std::chrono::steady_clock::now();
        handles.emplace_back();
        // 0x7D is 125 registers, which matches the byte count of 250.
        auto read = datalink.QueueRequest<Bytes>(3, {0x00, 0x00, 0x00, 0x7D},
                                                 ModbusReplyParsers::ParseReadRegistersAsData, &handles.back());
        ASSERT_EQ(read.wait_for(Limit), boost::future_status::ready);
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_THROW(read.get(), Modbus::TimeoutError);
        // Fails at MaxReplyWaitMs after the start whatever the pieces do, within 50 ms below and
        // 600 ms above.
        EXPECT_GE(waited, std::chrono::milliseconds(ModbusMasterDatalink::MaxReplyWaitMs - 50));
        EXPECT_LT(waited, std::chrono::milliseconds(ModbusMasterDatalink::MaxReplyWaitMs + 600))
            << "the pieces kept the request waiting";
    }
}

std::set<std::string> ThreadsOfThisProcess()
{
    std::set<std::string> ids;
    // Each entry of /proc/self/task is one thread of this process on Linux. If the directory
    // cannot be opened, the set comes back empty.
    DIR* dir = ::opendir("/proc/self/task");
    if (!dir)
        return ids;
    while (dirent* entry = ::readdir(dir))
        if (entry->d_name[0] != '.')
            ids.insert(entry->d_name);
    ::closedir(dir);
    return ids;
}

// Voluntary and involuntary context switches of one thread so far: each wake-up counts.
long ContextSwitches(const std::string& thread)
{
    // Adds up the lines whose names end in ctxt_switches. An unreadable file yields 0.
    std::ifstream status("/proc/self/task/" + thread + "/status");
    long total = 0;
    std::string line;
    while (std::getline(status, line))
        if (line.find("ctxt_switches:") != std::string::npos)
            total += std::stol(line.substr(line.find(':') + 1));
    return total;
}

TEST(DatalinkTimer, ARequestAnsweredInTimeCostsTheTimerThreadNothing)
{
    FakeByteLink link;
    // Each request is answered at once with value 7, so no reply deadline ever passes unanswered.
    link.SetResponder([](const Bytes&) { return std::vector<Bytes>{WithCrc({0x01, 0x03, 0x02, 0x00, 0x07})}; });
    const std::set<std::string> before = ThreadsOfThisProcess();
    // Constructing the datalink is all that happens between the two listings, so the one new
    // thread is taken as the timer's.
    ModbusMasterDatalink datalink(&link);
    std::vector<std::string> added;
    for (const std::string& id : ThreadsOfThisProcess())
        if (!before.count(id))
            added.push_back(id);
    ASSERT_EQ(added.size(), 1u) << "the reply timer's thread";
    const std::string timerThread = added.front();

    std::list<ModbusMasterDatalink::RequestHandle> handles;
    const long switchesBefore = ContextSwitches(timerThread);
    const int requests = 200;
    // Each read completes before the next is queued, so the 200 exchanges run one after another.
    for (int i = 0; i < requests; ++i) {
        handles.emplace_back();
        auto value = datalink.QueueRequest<unsigned short>(3, {0x00, 0x00, 0x00, 0x01},
                                                           ModbusReplyParsers::ParseReadRegisterReply, &handles.back());
        ASSERT_EQ(value.get(), 7);
    }
    // The timer may wake when a deadline passes, once per reply timeout: never per request.
    EXPECT_LT(ContextSwitches(timerThread) - switchesBefore, 20);
}

} // namespace

// The halt is process-wide and for good, so it runs in a child process of its own.
TEST(DatalinkHalt, AfterTheHaltNothingMoreIsSent)
{
    // The threadsafe style re-runs the test binary for the child, which suits a process that
    // starts threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto child = [] {
        FakeByteLink link;
        ModbusMasterDatalink datalink(&link);
        ModbusMasterDatalink::RequestHandle first, queued, later;
        const Bytes request = {0x00, 0x00, 0x00, 0x01};
        auto inFlight =
            datalink.QueueRequest<unsigned short>(3, request, ModbusReplyParsers::ParseReadRegisterReply, &first);
        auto waiting =
            datalink.QueueRequest<unsigned short>(3, request, ModbusReplyParsers::ParseReadRegisterReply, &queued);
        // Exit codes 10 to 13 say which step failed.
        if (!link.WaitForSent(1, 5000ms))
            std::_Exit(10);
        ModbusMasterDatalink::HaltAllTraffic();
        // The request in flight at the halt still receives this reply.
        link.Deliver(WithCrc({0x01, 0x03, 0x02, 0x00, 0x07}));
        // The queued request fails instead of being sent.
        if (waiting.wait_for(Limit) != boost::future_status::ready || !waiting.has_exception())
            std::_Exit(11);
        if (inFlight.wait_for(Limit) != boost::future_status::ready || inFlight.get() != 7)
            std::_Exit(12);
        const auto refused = CaughtError<Modbus::Error>([&] {
            datalink.QueueRequest<unsigned short>(3, request, ModbusReplyParsers::ParseReadRegisterReply, &later);
        });
        // After the halt a new request is refused with a Modbus::Error. Only the first frame was
        // ever sent, and every delivery was handled.
        if (!refused || link.SentCount() != 1 || !link.WaitUntilDelivered(5000ms))
            std::_Exit(13);
        std::_Exit(0);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

// A test whose card is simulated in the same process gives its datalink longer: the timeout set
// is the one that counts, for a late reply and for silence.
TEST(DatalinkReplyTimeout, ALongerTimeoutTakesALateReplyAndFailsSilenceOnlyAfterIt)
{
    constexpr unsigned TimeoutMs = 3000;
    TimedByteLink link([](std::size_t index, const Bytes& frame) {
        // Only the first request is answered, after 700 ms; every later one is met with silence.
        if (index == 0)
            return std::vector<TimedByteLink::TimedChunk>{{700ms, RegistersFromTheirAddresses(frame)}};
        return std::vector<TimedByteLink::TimedChunk>(); // never answered
    });
    ModbusMasterDatalink datalink(&link);
    datalink.SetReplyTimeoutMs(TimeoutMs);
    std::list<ModbusMasterDatalink::RequestHandle> handles;

    auto late = ReadTen(datalink, handles, 100); // later than the program's 500 ms
    // 20 s bounds the wait well beyond the 3000 ms timeout.
    ASSERT_EQ(late.wait_for(boost::chrono::seconds(20)), boost::future_status::ready);
    try {
        EXPECT_EQ(Registers(100, 10), late.get());
    } catch (const std::exception& e) {
        ADD_FAILURE() << "read failed: " << e.what();
    }

    const auto start = std::chrono::steady_clock::now();
    auto silent = ReadTen(datalink, handles, 200);
    ASSERT_EQ(silent.wait_for(boost::chrono::seconds(20)), boost::future_status::ready);
    EXPECT_THROW(silent.get(), Modbus::TimeoutError);
    // Silence may fail no earlier than the 3000 ms set, less 50 ms of slack.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(TimeoutMs - 50));
}

// The reply timeout counts from when the link has taken the request, however long the datalink
// was kept from sending it: by a link slow to take the bytes, or by the handling of the reply
// before it on a busy machine.
TEST(DatalinkReplyTimeout, TheWaitCountsFromWhenTheLinkTookTheRequest)
{
    constexpr unsigned TimeoutMs = 1000;
    constexpr auto HeldUp = 1500ms; // longer than the timeout
    constexpr auto ReplyAfter = 300ms; // after the link took the request
    const struct {
        const char* name;
        bool slowSend; // else the first reply's parser is slow
    } cases[] = {{"a link slow to take the request", true}, {"a slow parser of the reply before", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TimedByteLink link([&](std::size_t index, const Bytes& frame) {
            // In the slow-send case, Send sleeps 1500 ms for request 0. The reply then comes 1800
            // ms after Send began, which is 300 ms after the link took the request.
            auto after = ReplyAfter; // from the start of this Send
            if (index == 0 && c.slowSend) {
                boost::this_thread::sleep_for(boost::chrono::milliseconds(HeldUp.count()));
                after += HeldUp;
            }
            return std::vector<TimedByteLink::TimedChunk>{{after, RegistersFromTheirAddresses(frame)}};
        });
        ModbusMasterDatalink datalink(&link);
        datalink.SetReplyTimeoutMs(TimeoutMs);
        std::list<ModbusMasterDatalink::RequestHandle> handles;
        handles.emplace_back();
        auto first = datalink.QueueRequest<std::vector<unsigned short>>(
            3, {0x00, 100, 0x00, 0x0A},
            [&](const Bytes& payload) {
                // In the other case, this parser holds the first reply's handling for 1500 ms,
                // which delays the second request's Send.
                if (!c.slowSend)
                    boost::this_thread::sleep_for(boost::chrono::milliseconds(HeldUp.count()));
                return ModbusReplyParsers::ParseReadRegistersAsUInt16s(payload);
            },
            &handles.back());
        auto second = ReadTen(datalink, handles, 200);
        // Both reads must succeed under a 1000 ms timeout, though each was held up for 1500 ms.
        for (auto* read : {&first, &second}) {
            ASSERT_EQ(read->wait_for(boost::chrono::seconds(20)), boost::future_status::ready);
            try {
                EXPECT_EQ(Registers(read == &first ? 100 : 200, 10), read->get());
            } catch (const std::exception& e) {
                ADD_FAILURE() << (read == &first ? "first" : "second") << " read failed: " << e.what();
            }
        }
        EXPECT_TRUE(link.WaitUntilDelivered(5000ms));
    }
}

// The rest of a reply reaches the datalink while a busy machine keeps its lock (here the parser of
// a first piece that passed its CRC by chance, until past the longest wait); the timer wants the
// lock first. A rest that came before the longest wait was over still makes the reply, however
// late it gets the lock; one that came after it is a timeout, which the caller hears of as soon as
// the lock is free.
TEST(DatalinkReplyTimeout, TheRestCountsAsInTimeByWhenItCameNotByWhenItGetsTheLock)
{
    const auto timeout = std::chrono::milliseconds(ModbusMasterDatalink::ReplyTimeoutMs);
    const auto longest = std::chrono::milliseconds(ModbusMasterDatalink::MaxReplyWaitMs);
    // The rest arrives at timeout plus 200 ms, which is before the longest wait and so is taken.
    // Arriving 20 ms or 1 s after the longest wait is a timeout.
    const struct {
        const char* name;
        std::chrono::milliseconds restAfterSend;
        bool taken;
    } cases[] = {
        {"in time", timeout + 200ms, true},
        {"20 ms late", longest + 20ms, false},
        {"1 s late", longest + 1s, false},
    };
    const Bytes head = WithCrc({0x01, 0x03, 0x04, 0xAA});
    Bytes whole = head;
    whole.push_back(0xBB);
    whole = WithCrc(whole);
    const Bytes rest(whole.begin() + static_cast<std::ptrdiff_t>(head.size()), whole.end());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeByteLink link;
        ModbusMasterDatalink datalink(&link);
        std::chrono::steady_clock::time_point sent;
        std::chrono::steady_clock::time_point released; // when the parser lets go of the lock
        bool restWaited = false;
        boost::scoped_thread<> restDelivery; // joined before the datalink goes
        struct DeliveriesHandled {
            FakeByteLink& link;
            ~DeliveriesHandled()
            {
                EXPECT_TRUE(link.WaitUntilDelivered(10s)) << "a delivery still runs as the test ends";
            }
        } handled{link};
        ModbusMasterDatalink::RequestHandle handle;
        auto value = ReadTwo(datalink, handle, [&] {
            // The timer has fired and waits for the lock; then the rest arrives.
            SleepUntil(sent + c.restAfterSend);
            // Delivered from another thread, which must block on the lock the parser holds.
            restDelivery = boost::scoped_thread<>(boost::thread([&link, rest] { link.DeliverHere(rest); }));
            const auto deadline = std::chrono::steady_clock::now() + 2s;
            while (datalink.DeliveriesWaiting() == 0 && std::chrono::steady_clock::now() < deadline)
                boost::this_thread::sleep_for(boost::chrono::milliseconds(1));
            // Counts only if the rest was waiting at the datalink and arrived before or after the
            // longest wait as the case intends.
            restWaited =
                datalink.DeliveriesWaiting() == 1 && (std::chrono::steady_clock::now() < sent + longest) == c.taken;
            // Holds the lock until 100 ms past the longest wait, or past now if that is later.
            SleepUntil(std::max(sent + longest, std::chrono::steady_clock::now()) + 100ms);
            released = std::chrono::steady_clock::now();
        });
        // sent is read only inside the parser, which cannot run before the head is delivered
        // below.
        sent = std::chrono::steady_clock::now();
        ASSERT_TRUE(link.WaitForSent(1, 5000ms));
        link.Deliver(head);
        ASSERT_EQ(value.wait_for(Limit), boost::future_status::ready);
        const auto heardAfter = std::chrono::steady_clock::now() - released;
        restDelivery.join();
        EXPECT_TRUE(restWaited) << "the rest did not wait at the datalink when meant";
        if (c.taken) {
            try {
                // The payload is the whole reply less node, function and two CRC bytes.
                EXPECT_EQ(whole.size() - 4, value.get().size());
            } catch (const std::exception& e) {
                ADD_FAILURE() << "read failed: " << e.what();
            }
        } else {
            EXPECT_THROW(value.get(), Modbus::TimeoutError) << "a reply that came too late was taken";
            // A rest that came too late must be reported within one timeout of the parser letting
            // go of the lock.
            EXPECT_LT(heardAfter, timeout) << "the timeout was held back";
        }
    }
}
