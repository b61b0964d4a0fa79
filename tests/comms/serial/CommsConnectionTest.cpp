/*
 * Tests a serial connection's worker against a pseudo-terminal. Bytes sent through
 * SerialCommsThread must reach the far end in order, and bytes written at the far end must reach
 * every handler attached with ConnectRx. The send queue must refuse whole any send it cannot hold.
 * Each fixture test calls Open first: it creates the port on the fixture's pty and routes received
 * bytes into a collector, while errors the worker reports go to an ErrorRecorder that most tests
 * expect to stay empty. Further tests check that an idle worker sleeps, stops promptly and reports
 * a closed far end once, and that CommsConnection refuses an invalid handle and a second resume.
 */
#include "comms/serial/CommsConnection.h"

#include "comms/serial/SerialCommsThread.h"
#include "tests/comms/serial/SerialTestFixtures.h"
#include "tests/support/ByteCollector.h"

#include <atomic>
#include <boost/thread/thread.hpp>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using Bytes = std::vector<unsigned char>;

// The kernel's count of a thread's sleeps; -1 when it cannot be read.
long VoluntarySwitches(long threadId)
{
    // The id must be a kernel thread id, as returned by gettid, since /proc/self/task is indexed
    // by those.
    std::ifstream status("/proc/self/task/" + std::to_string(threadId) + "/status");
    std::string line;
    const std::string key = "voluntary_ctxt_switches:";
    // If the file cannot be opened, the first getline fails and the loop falls through to -1; the
    // same happens when no line starts with the key.
    while (std::getline(status, line)) {
        // Comparing from position 0 over the key's length matches only a line that begins with the
        // key; stol then skips the whitespace after the colon.
        if (line.compare(0, key.size(), key) == 0)
            return std::stol(line.substr(key.size()));
    }
    return -1;
}

// Byte i is (i*31 + seed) mod 256, so seed 1 gives 1, 32, 63, and so on. Since 31 is odd the
// sequence repeats only every 256 bytes, so a dropped or reordered byte breaks equality.
Bytes Pattern(std::size_t count, unsigned seed)
{
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<unsigned char>((i * 31 + seed) & 0xFF);
    return bytes;
}

// PtyPortFixture supplies the pty, the fake device tree and Settings() used by the tests below.
class CommsConnectionTest : public ::testing::Test, protected PtyPortFixture {
protected:
    void Open()
    {
        port.reset(new SerialCommsThread(Settings(), &feedback, tree.Roots()));
        // The handler appends each delivery to the collector, so deliveries of any size join into
        // one stream.
        rx = port->ConnectRx([this](Bytes& bytes) { collector.Append(bytes); });
    }

    ErrorRecorder feedback;
    ByteCollector collector;
    // Held by pointer so a test can reset it to stop the worker and time the stop.
    std::unique_ptr<SerialCommsThread> port;
    // Destroyed before port, since members go in reverse order, so the collector handler is
    // disconnected before the worker ends.
    boost::signals2::scoped_connection rx;
};

} // namespace

TEST_F(CommsConnectionTest, CarriesBytesBothWaysInOrder)
{
    Open();
    // 900 bytes go out as three sends of 300.
    const Bytes out = Pattern(900, 1);
    // Sent in chunks, some while a write is still going out; they leave in order.
    for (std::size_t at = 0; at < out.size(); at += 300)
        port->Send(Bytes(out.begin() + at, out.begin() + at + 300));
    // Reading exactly 900 bytes from the master and comparing whole checks both the count and the
    // order.
    EXPECT_EQ(out, pty.Read(out.size()));

    // 5000 inbound bytes may arrive in several deliveries; the collector joins them.
    const Bytes in = Pattern(5000, 7);
    ASSERT_TRUE(pty.Write(in));
    ASSERT_TRUE(collector.WaitForCount(in.size()));
    EXPECT_EQ(in, collector.Received());
    EXPECT_TRUE(feedback.Errors().empty());
}

TEST_F(CommsConnectionTest, HandlerMaySendOnTheSameConnection)
{
    Open();
    // A second handler beside rx sends each delivery back. Handlers run on the worker thread, so
    // this is a Send from the worker itself.
    boost::signals2::scoped_connection echo = port->ConnectRx([this](Bytes& bytes) { port->Send(bytes); });
    const Bytes ping = Pattern(200, 3);
    ASSERT_TRUE(pty.Write(ping));
    EXPECT_EQ(ping, pty.Read(ping.size()));
}

TEST_F(CommsConnectionTest, QueueHolds1024AndRefusesMoreWithNoRoom)
{
    Open();
    try {
        // One byte over the 1024 the queue holds; the whole send is refused with Circbuf::Error
        // "no room".
        port->Send(Bytes(1025, 0xEE));
        FAIL() << "1025 bytes were accepted";
    } catch (const Circbuf::Error& error) {
        EXPECT_STREQ("no room", error.what());
    }
    const Bytes full = Pattern(1024, 9);
    // Exactly 1024 bytes fit.
    port->Send(full);
    // Nothing of the refused send went out ahead of it.
    EXPECT_EQ(full, pty.Read(full.size()));
}

TEST_F(CommsConnectionTest, ReaderThatStallsAndResumesGetsEverythingInOrder)
{
    Open();
    // The far end reads nothing, so the device fills, writes go partial and the queue fills up.
    const Bytes all = Pattern(256 * 1024, 5);
    // queued counts bytes the queue has taken; refused is set by the first Circbuf::Error.
    std::size_t queued = 0;
    bool refused = false;
    // One 10-second deadline covers both the filling phase and the draining phase.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!refused && queued < all.size() && std::chrono::steady_clock::now() < deadline) {
        // Chunks are 512 bytes; the last one is shorter, at min(512, remaining).
        const std::size_t n = std::min<std::size_t>(512, all.size() - queued);
        try {
            port->Send(Bytes(all.begin() + queued, all.begin() + queued + n));
            queued += n;
        } catch (const Circbuf::Error&) {
            refused = true;
        }
    }
    ASSERT_TRUE(refused) << "the queue never filled";
    // The reader resumes; the rest is sent as room appears.
    Bytes got;
    while (got.size() < all.size() && std::chrono::steady_clock::now() < deadline) {
        // While bytes remain, sending is tried first, and continue skips reading as long as the
        // queue takes more. A refusal falls through to a read that frees room.
        if (queued < all.size()) {
            const std::size_t n = std::min<std::size_t>(512, all.size() - queued);
            try {
                port->Send(Bytes(all.begin() + queued, all.begin() + queued + n));
                queued += n;
                continue;
            } catch (const Circbuf::Error&) {
            }
        }
        // This waits up to 50 ms for one byte and may return none; ReadAvailable then takes
        // whatever else is there.
        const Bytes first = pty.Read(1, std::chrono::milliseconds(50));
        const Bytes more = pty.ReadAvailable();
        got.insert(got.end(), first.begin(), first.end());
        got.insert(got.end(), more.begin(), more.end());
    }
    ASSERT_EQ(all.size(), got.size());
    // Compared as a bool so that a failure does not print two 256 KiB vectors.
    EXPECT_TRUE(all == got);
    EXPECT_TRUE(feedback.Errors().empty());
}

TEST_F(CommsConnectionTest, FarEndClosingGivesExactlyOnePortError)
{
    Open();
    // With the master closed, reads on the worker's side fail.
    pty.CloseMaster();
    ASSERT_TRUE(feedback.WaitForErrors(1));
    port.reset(); // the worker has ended; nothing more can be reported
    // Read only after the reset, so any report made during shutdown would also be counted.
    const std::vector<std::string> errors = feedback.Errors();
    ASSERT_EQ(1u, errors.size());
    // A find result of 0 means the message starts with "ReadFile failed".
    EXPECT_EQ(0u, errors[0].find("ReadFile failed")) << errors[0];
}

TEST_F(CommsConnectionTest, StoppingAnIdleWorkerIsPrompt)
{
    Open();
    const auto start = std::chrono::steady_clock::now();
    port.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
    EXPECT_TRUE(feedback.Errors().empty());
}

TEST_F(CommsConnectionTest, IdleWorkerSleepsUntilSomethingHappens)
{
    Open();
    // Zero until the handler runs; atomic because the worker writes it and this thread reads it.
    std::atomic<long> workerId{0};
    // gettid gives the kernel thread id that /proc/self/task uses.
    boost::signals2::scoped_connection whoDelivers = port->ConnectRx([&](Bytes&) { workerId = ::syscall(SYS_gettid); });
    ASSERT_TRUE(pty.Write({1}));
    ASSERT_TRUE(collector.WaitForCount(1));
    // The collector's handler was connected first and runs first, so the count can reach 1 before
    // this handler has stored the id; this waits up to 5 s for it.
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
         workerId == 0 && std::chrono::steady_clock::now() < until;)
        boost::this_thread::sleep_for(boost::chrono::milliseconds(1));
    const long before = VoluntarySwitches(workerId);
    ASSERT_GE(before, 0);
    // Idle for a while: a worker that waited in slices would have woken every slice.
    boost::this_thread::sleep_for(boost::chrono::milliseconds(400));
    // A limit of two switches in 400 ms allows incidental wakes. A worker polling every 10 ms
    // would show about 40.
    EXPECT_LE(VoluntarySwitches(workerId) - before, 2);
    // It still wakes at once for bytes either way and for the stop.
    ASSERT_TRUE(pty.Write({2}));
    ASSERT_TRUE(collector.WaitForCount(2));
    port->Send({3});
    EXPECT_EQ(Bytes({3}), pty.Read(1));
    const auto start = std::chrono::steady_clock::now();
    port.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
}

TEST(CommsConnectionLifecycleTest, InvalidHandleIsRefused)
{
    try {
        // A default UniqueFd holds no descriptor.
        CommsConnection connection(UniqueFd(), nullptr);
        FAIL() << "no error";
    } catch (const std::exception& error) {
        EXPECT_STREQ("Supplied comms handle is invalid (is not connected to anything)", error.what());
    }
}

TEST(CommsConnectionLifecycleTest, NeverResumedWorkerStopsAtOnceAndResumingTwiceFails)
{
    int fds[2];
    // The pipe's read end serves as the connection's handle.
    ASSERT_EQ(0, ::pipe2(fds, O_NONBLOCK | O_CLOEXEC));
    // The write end stays open, so the read end does not reach end of file.
    UniqueFd writeEnd(fds[1]);
    {
        const auto start = std::chrono::steady_clock::now();
        CommsConnection connection{UniqueFd(fds[0]), nullptr};
        // StopThread on a worker that was never resumed must return within 250 ms.
        connection.StopThread();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
    }
    // A fresh pipe for the second connection.
    ASSERT_EQ(0, ::pipe2(fds, O_NONBLOCK | O_CLOEXEC));
    UniqueFd otherWriteEnd(fds[1]);
    CommsConnection connection{UniqueFd(fds[0]), nullptr};
    // The first resume succeeds; the second must throw with the text below.
    connection.ResumeWorker();
    try {
        connection.ResumeWorker();
        FAIL() << "no error";
    } catch (const std::exception& error) {
        EXPECT_EQ(
            0u, std::string(error.what()).find("thread was already running or was unable to be resumed (error-code "));
    }
}
