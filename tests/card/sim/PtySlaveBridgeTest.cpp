/*
 * Tests the bridge that puts a simulated Modbus slave behind a pseudo-terminal. One test checks
 * the static rule that decides, from buffered bytes, how long the next request is. The others open
 * the pty's slave path as a client would, through the Port wrapper. They check that fragmented
 * requests are answered only once whole, that requests for another node are skipped, and that the
 * bridge's far end can be closed and reopened.
 */
#include "tests/support/PtySlaveBridge.h"

#include "card/sim/RememberingSimulator.h"
#include "tests/support/FakeByteLink.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <poll.h>
#include <unistd.h>

namespace {

using Bytes = std::vector<unsigned char>;
using namespace std::chrono_literals;

TEST(PtySlaveBridgeFraming, RequestsAreCutByTheLengthTheirFunctionImplies)
{
    // The read request with its CRC written out; the check after the loop confirms these bytes
    // match what WithCrc produces.
    const Bytes read = {0x01, 0x03, 0x25, 0x1D, 0x00, 0x01, 0x1F, 0x00};
    const Bytes write = WithCrc({0x01, 0x10, 0x00, 0x07, 0x00, 0x02, 0x04, 1, 2, 3, 4});
    const Bytes command = WithCrc({0x01, 0x64, 0x04, 0x00, 0x09, 0x00, 0x05});
    const Bytes unknown = WithCrc({0x01, 0x07});
    // A length of 0 means more bytes are needed; otherwise it is the whole frame with CRC. That is
    // 8 for a fixed read, 7 header bytes plus a byte count of 4 plus 2 = 13 for a register write,
    // and 3 plus the length byte's 4 plus 2 = 9 for function 100. An unknown function takes the
    // first prefix whose CRC checks, here 4.
    const struct {
        const char* name;
        Bytes buffered;
        std::size_t length;
    } cases[] = {
        {"nothing yet", {}, 0},
        {"the node alone", {0x01}, 0},
        // Passes the CRC test after its seventh byte: still one byte to come.
        {"fixed-length read, seven bytes", Bytes(read.begin(), read.begin() + 7), 8},
        {"fixed-length read", read, 8},
        {"register write before its byte count", Bytes(write.begin(), write.begin() + 6), 0},
        {"register write", Bytes(write.begin(), write.begin() + 7), 13},
        {"maker's command before its length", Bytes(command.begin(), command.begin() + 2), 0},
        {"maker's command", Bytes(command.begin(), command.begin() + 3), 9},
        {"unknown function, incomplete", Bytes(unknown.begin(), unknown.begin() + 3), 0},
        {"unknown function, by its CRC", unknown, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PtySlaveBridge::RequestFrameLength(c.buffered), c.length);
    }
    EXPECT_TRUE(FakeByteLink::Bytes(read) == WithCrc({0x01, 0x03, 0x25, 0x1D, 0x00, 0x01}));
}

// The code under test's side of the line: the pty slave, opened by its path.
class Port {
public:
    // Non-blocking so reads return at once and poll does the waiting; O_NOCTTY keeps the pty from
    // becoming the process's controlling terminal.
    explicit Port(const std::string& path) : fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {}
    ~Port()
    {
        if (fd >= 0)
            ::close(fd);
    }
    bool IsOpen() const { return fd >= 0; }

    void Write(const Bytes& bytes)
    {
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // What arrives until count bytes are there or the line stays silent for the timeout.
    Bytes Read(std::size_t count, std::chrono::milliseconds timeout)
    {
        Bytes got;
        unsigned char buffer[512];
        while (got.size() < count) {
            pollfd entry{fd, POLLIN, 0};
            // The timeout bounds each wait for more bytes, not the whole read, and a hang-up
            // without data also ends it.
            if (::poll(&entry, 1, static_cast<int>(timeout.count())) <= 0 || !(entry.revents & POLLIN))
                break;
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            got.insert(got.end(), buffer, buffer + n);
        }
        return got;
    }

    // True once the far end has gone away.
    bool HungUp(std::chrono::milliseconds timeout)
    {
        pollfd entry{fd, POLLIN, 0};
        // Only a hang-up or error reported within the timeout counts; readable data alone gives
        // false.
        return ::poll(&entry, 1, static_cast<int>(timeout.count())) > 0 && (entry.revents & (POLLHUP | POLLERR));
    }

private:
    int fd;
};

// Loaded before the bridge starts: from then on only the bridge's thread drives it.
std::shared_ptr<RememberingSimulator> LoadedSlave()
{
    // The block at 0x251D holds 0xBEEF, the value the read requests below expect.
    auto slave = std::make_shared<RememberingSimulator>();
    slave->SetHoldingBlock(0x251D, {0xBE, 0xEF});
    return slave;
}

class PtySlaveBridgeTest : public ::testing::Test {
protected:
    PtySlaveBridge bridge{LoadedSlave()};
};

TEST_F(PtySlaveBridgeTest, ARequestInPiecesIsAnsweredOnceWhole)
{
    Port port(bridge.SlavePath());
    ASSERT_TRUE(port.IsOpen());
    const Bytes read = WithCrc({0x01, 0x03, 0x25, 0x1D, 0x00, 0x01});
    port.Write(Bytes(read.begin(), read.begin() + 7));
    // Seven of eight bytes: the bridge must wait for the last CRC byte.
    EXPECT_TRUE(port.Read(1, 200ms).empty()) << "a fragment was answered";
    port.Write(Bytes(read.begin() + 7, read.end()));
    EXPECT_EQ(port.Read(7, 5000ms), WithCrc({0x01, 0x03, 0x02, 0xBE, 0xEF}));

    // A register write split before its data.
    const Bytes write = WithCrc({0x01, 0x10, 0x00, 0x07, 0x00, 0x01, 0x02, 0x12, 0x34});
    port.Write(Bytes(write.begin(), write.begin() + 6));
    EXPECT_TRUE(port.Read(1, 100ms).empty());
    port.Write(Bytes(write.begin() + 6, write.end()));
    // The write is acknowledged by echoing its start address and register count, and register 7
    // then holds 0x1234.
    EXPECT_EQ(port.Read(8, 5000ms), WithCrc({0x01, 0x10, 0x00, 0x07, 0x00, 0x01}));

    // Two requests in one piece: one for another node, which gets no answer, then ours.
    Bytes both = WithCrc({0x02, 0x03, 0x00, 0x07, 0x00, 0x01});
    const Bytes readBack = WithCrc({0x01, 0x03, 0x00, 0x07, 0x00, 0x01});
    both.insert(both.end(), readBack.begin(), readBack.end());
    // The node-2 request is dropped. The node-1 read behind it in the same write still gets its
    // answer, the value written above.
    port.Write(both);
    EXPECT_EQ(port.Read(7, 5000ms), WithCrc({0x01, 0x03, 0x02, 0x12, 0x34}));
}

TEST_F(PtySlaveBridgeTest, TheFarEndHangsUpAndComesBack)
{
    {
        Port port(bridge.SlavePath());
        ASSERT_TRUE(port.IsOpen());
        // Closing the far end shows on the open slave as a hang-up. The port is closed before
        // reopening, so the next open starts fresh.
        bridge.CloseFarEnd();
        EXPECT_TRUE(port.HungUp(5000ms));
    }
    bridge.ReopenFarEnd();
    Port port(bridge.SlavePath());
    ASSERT_TRUE(port.IsOpen());
    port.Write(WithCrc({0x01, 0x03, 0x25, 0x1D, 0x00, 0x01}));
    EXPECT_EQ(port.Read(7, 5000ms), WithCrc({0x01, 0x03, 0x02, 0xBE, 0xEF}));
}

} // namespace
