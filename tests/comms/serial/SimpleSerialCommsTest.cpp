/*
 * Tests SimpleSerialComms against a pseudo-terminal standing in for port 101. Bytes that arrive in
 * separate chunks must come back one at a time and in order. Timeouts follow the per-call value or
 * the default, and a timeout error keeps its type across threads. A port failure becomes an error
 * that later reads repeat, an overflowing receive queue is reported, an interrupted read loses
 * nothing, and a second open of a held port is refused. ReadError turns the outcome of one read
 * into a string so that table-driven cases can compare it.
 */
#include "comms/serial/SimpleSerialComms.h"

#include "comms/async/ScopedAsyncCalls.h"
#include "tests/comms/serial/SerialTestFixtures.h"

#include <boost/thread/thread.hpp>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
const std::string timedOut = "timeout occurred while waiting to receive serial data";

// Returns the exception text of one read, or a marker string when a byte came back, so a case that
// should fail but succeeds shows up as a mismatch.
std::string ReadError(SimpleSerialComms& link, int timeoutMs)
{
    try {
        link.ReadByte(timeoutMs);
    } catch (const std::exception& error) {
        return error.what();
    }
    return "read a byte";
}

class SimpleSerialCommsTest : public ::testing::Test, protected PtyPortFixture {
protected:
    // The link opens in the constructor after the fixture base has pointed ttyUSB0 at the pty,
    // since base classes are built before members.
    SimpleSerialCommsTest() : link(Port, 9600, tree.Roots()) {}

    SimpleSerialComms link;
};

} // namespace

TEST_F(SimpleSerialCommsTest, ReadsBytesOfSeveralChunksInOrderAndSends)
{
    ASSERT_TRUE(pty.Write({1, 2, 3}));
    // Only the first byte is read before the second chunk is written, so the rest of the first
    // chunk must stay queued ahead of the new bytes.
    EXPECT_EQ(1, link.ReadByte(-1));
    ASSERT_TRUE(pty.Write({4, 5}));
    for (unsigned char expected : {2, 3, 4, 5})
        EXPECT_EQ(expected, link.ReadByte(2000));
    link.Send({0x10, 0x20});
    EXPECT_EQ(std::vector<unsigned char>({0x10, 0x20}), pty.Read(2));
}

TEST_F(SimpleSerialCommsTest, TimeoutsZeroDefaultExplicitAndInvalid)
{
    struct Case {
        int defaultMs;
        int timeoutMs;
        std::string error;
        int atLeastMs;
    };
    // Each row gives the default set first, the per-call timeout, the expected text and the
    // minimum time taken. For example, the second row sets a 300 ms default and passes -2, which
    // defers to it, so the read must fail with the timeout text after at least 300 ms but within
    // 1300 ms. A -3 in either place is refused without waiting.
    const Case cases[] = {
        {-1, 0, timedOut, 0},
        {300, -2, timedOut, 300},
        {-1, 150, timedOut, 150},
        {-1, -3, "invalid timeout value", 0},
        {-3, -2, "invalid timeout value", 0},
    };
    for (const Case& c : cases) {
        link.SetDefaultTimeoutMs(c.defaultMs);
        const auto start = Clock::now();
        EXPECT_EQ(c.error, ReadError(link, c.timeoutMs)) << c.timeoutMs;
        const auto took = Clock::now() - start;
        EXPECT_GE(took, std::chrono::milliseconds(c.atLeastMs));
        EXPECT_LT(took, std::chrono::milliseconds(c.atLeastMs + 1000));
    }
    // A queued byte is returned without waiting, whatever the timeout.
    ASSERT_TRUE(pty.Write({7}));
    EXPECT_EQ(7, link.ReadByte(-1));
}

TEST_F(SimpleSerialCommsTest, TimeoutErrorKeepsItsTypeAcrossThreads)
{
    ScopedAsyncCalls calls;
    // ReadByte(0) on an empty queue throws on the worker thread, and the future must rethrow the
    // same derived type, not a generic exception.
    boost::future<unsigned char> read = calls.Call<unsigned char>([this] { return link.ReadByte(0); });
    EXPECT_THROW(read.get(), SimpleSerialComms::TimedOutError);
}

TEST_F(SimpleSerialCommsTest, PortFailureWakesAWaitingReaderAndSticks)
{
    ASSERT_TRUE(pty.Write({1, 2}));
    EXPECT_EQ(1, link.ReadByte(-1));
    EXPECT_EQ(2, link.ReadByte(-1));
    ScopedAsyncCalls calls;
    boost::future<std::string> waiting = calls.Call<std::string>([this] { return ReadError(link, -1); });
    // Closing the master end makes the port fail, and that must wake the reader that is blocked
    // with no time limit.
    pty.CloseMaster();
    ASSERT_EQ(boost::future_status::ready, waiting.wait_for(boost::chrono::seconds(5)));
    const std::string error = waiting.get();
    EXPECT_EQ(0u, error.find("ReadFile failed")) << error;
    // Later reads, with or without a wait, report the same failure again instead of timing out or
    // blocking.
    EXPECT_EQ(error, ReadError(link, 0));
    EXPECT_EQ(error, ReadError(link, -1));
}

TEST_F(SimpleSerialCommsTest, InterruptingTheReaderLeavesTheQueueAsItWas)
{
    bool interrupted = false;
    boost::thread reader([&] {
        try {
            link.ReadByte(-1);
        } catch (const boost::thread_interrupted&) {
            interrupted = true;
        }
    });
    // The blocked reader must end with boost::thread_interrupted, and the byte written afterwards
    // must still be readable, so the aborted wait consumed nothing.
    reader.interrupt();
    ASSERT_TRUE(reader.try_join_for(boost::chrono::seconds(5)));
    EXPECT_TRUE(interrupted);
    ASSERT_TRUE(pty.Write({42}));
    EXPECT_EQ(42, link.ReadByte(2000));
}

TEST_F(SimpleSerialCommsTest, UnreadBytesAreBoundedAndOverflowIsAnError)
{
    // 200 KiB arrives at once, more than the link keeps unread, so the first read reports the
    // overflow instead of returning a byte.
    const std::vector<unsigned char> flood(200 * 1024, 0x55);
    ASSERT_TRUE(pty.Write(flood));
    const std::string error = ReadError(link, 0);
    EXPECT_EQ(0u, error.find("receive queue overflow")) << error;
}

TEST(SimpleSerialCommsOpenTest, PortHeldElsewhereIsUnavailable)
{
    PtyPortFixture port;
    // The first link keeps the port open for the whole block, so the second open must throw
    // SerialCommsThread::Error.
    SimpleSerialComms holder(PtyPortFixture::Port, 9600, port.tree.Roots());
    try {
        SimpleSerialComms second(PtyPortFixture::Port, 9600, port.tree.Roots());
        FAIL() << "opened twice";
    } catch (const SerialCommsThread::Error& error) {
        EXPECT_EQ(0u, std::string(error.what()).find("Requested port is unavailable (error-code ")) << error.what();
    }
}
