/*
 * Tests how SerialCommsThread opens, configures and releases a device node under the fake tree. A
 * second open, a port held by another program and bad settings must each throw an Error with a set
 * message. Failed opens must leave no descriptor open and no exclusive mode behind. Further tests
 * check the line settings seen from the pty master, that closing drops output still queued, and
 * how COM numbers map to node names. OpenError wraps construction so that each case yields either
 * the error text or "opened", and a successful port is closed again before it returns.
 */
#include "comms/serial/SerialCommsThread.h"

#include "comms/serial/EnumerateSerialPorts.h"
#include "tests/comms/serial/SerialTestFixtures.h"

#include <boost/thread/thread.hpp>
#include <cerrno>
#include <chrono>
#include <dirent.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The count includes "." and ".." and the descriptor opendir holds, so only the difference between
// two calls is meaningful.
int OpenDescriptorCount()
{
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir))
            ++count;
        ::closedir(dir);
    }
    return count;
}

std::string OpenError(const SerialSettings& settings, const SerialDeviceRoots& roots)
{
    ErrorRecorder feedback;
    try {
        // Destroyed at the end of the try block, so a successful open is closed before "opened" is
        // returned.
        SerialCommsThread port(settings, &feedback, roots);
    } catch (const SerialCommsThread::Error& error) {
        return error.what();
    }
    return "opened";
}

class SerialCommsThreadTest : public ::testing::Test, protected PtyPortFixture {
protected:
    ErrorRecorder feedback;
};

} // namespace

TEST_F(SerialCommsThreadTest, SecondOpenOfAnOpenPortIsRefused)
{
    // Holds the port for the whole test, so the second open meets it.
    SerialCommsThread first(Settings(), &feedback, tree.Roots());
    const std::string error = OpenError(Settings(), tree.Roots());
    // EBUSY from the exclusive mode, or EWOULDBLOCK from the lock when running as root.
    EXPECT_TRUE(error == "Requested port is unavailable (error-code " + std::to_string(EWOULDBLOCK) + ")" ||
                error == "Requested port is unavailable (error-code " + std::to_string(EBUSY) + ")")
        << error;
    EXPECT_EQ(Port, first.Settings().portNumber);
}

TEST_F(SerialCommsThreadTest, LineIsRaw115200EightNoneOne)
{
    SerialCommsThread port(Settings(), &feedback, tree.Roots());
    termios line;
    ASSERT_EQ(0, ::tcgetattr(pty.MasterFd(), &line)); // the master reports the slave's line
    EXPECT_EQ(static_cast<tcflag_t>(CS8), line.c_cflag & CSIZE);
    EXPECT_EQ(0u, line.c_cflag & (PARENB | CSTOPB | CRTSCTS));
    EXPECT_EQ(0u, line.c_iflag & (IXON | IXOFF));
    EXPECT_EQ(0u, line.c_lflag & (ICANON | ECHO));
    // B115200 is the termios speed constant, not the number 115200.
    EXPECT_EQ(static_cast<speed_t>(B115200), ::cfgetospeed(&line));
}

TEST_F(SerialCommsThreadTest, FailedOpensLeaveNothingOpenAndThePortFree)
{
    // The ttyUSB1 node now leads to a plain file, so COM102 fails with ENOTTY.
    tree.SetDeviceTarget("ttyUSB1", tree.PlainFile()); // not a terminal
    const int before = OpenDescriptorCount();
    struct Case {
        SerialSettings settings;
        std::string error;
    };
    // The first four cases are refused as settings and the last three as opens, each with its
    // errno in the message.
    const Case cases[] = {
        {Settings(3, 1), "Failed to init comm port"},
        {Settings(0, 0), "Failed to init comm port"},
        {Settings(0, 3), "Failed to init comm port"},
        {SerialSettings{Port, 12345, 0, 1}, "Failed to init comm port"},
        {SerialSettings{102, 115200, 0, 1},
         "Requested port is unavailable (error-code " + std::to_string(ENOTTY) + ")"},
        {SerialSettings{103, 115200, 0, 1},
         "Requested port is unavailable (error-code " + std::to_string(ENOENT) + ")"},
        {SerialSettings{0, 115200, 0, 1}, "Requested port is unavailable (error-code " + std::to_string(ENOENT) + ")"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.error, OpenError(c.settings, tree.Roots())) << c.settings.portNumber;
    // An equal count shows that every failed construction closed whatever it had opened.
    EXPECT_EQ(before, OpenDescriptorCount());
    EXPECT_EQ("opened", OpenError(Settings(), tree.Roots()));
    EXPECT_EQ("opened", OpenError(Settings(), tree.Roots())); // and again: closing released it
}

TEST_F(SerialCommsThreadTest, PortThatAnotherProgramHoldsIsUnavailable)
{
    const std::string busy = "Requested port is unavailable (error-code " + std::to_string(EBUSY) + ")";
    // Another program's exclusive mode; as root only reading it keeps us out.
    ASSERT_EQ(0, ::ioctl(pty.SlaveFd(), TIOCEXCL));
    // The holder's exclusive mode makes the open fail with EBUSY.
    EXPECT_EQ(busy, OpenError(Settings(), tree.Roots()));
    EXPECT_TRUE(pty.SlaveIsExclusive()) << "the refused open cleared the holder's exclusive mode";
    // Clearing the exclusive mode lets the next step test the lock file alone.
    ASSERT_EQ(0, ::ioctl(pty.SlaveFd(), TIOCNXCL));
    // Another program that only left its lock file.
    tree.SetLockFile("ttyUSB0", FakeSerialTree::LockFileContent(::getpid()));
    EXPECT_EQ(busy, OpenError(Settings(), tree.Roots()));
    tree.SetLockFile("ttyUSB0", "");
    EXPECT_EQ("opened", OpenError(Settings(), tree.Roots()));
}

TEST_F(SerialCommsThreadTest, NoCloseLeavesThePortExclusive)
{
    {
        SerialCommsThread port(Settings(), &feedback, tree.Roots());
        // While open, the port holds the slave in exclusive mode.
        EXPECT_TRUE(pty.SlaveIsExclusive());
    }
    EXPECT_FALSE(pty.SlaveIsExclusive()) << "after a normal close";
    // A failed configuration must release exclusive mode too.
    EXPECT_EQ("Failed to init comm port", OpenError(Settings(3, 1), tree.Roots()));
    EXPECT_FALSE(pty.SlaveIsExclusive()) << "after a failed configuration";
    // Listing the pty as ttyUSB0 lets the enumeration's open test reach it.
    tree.AddPort({"ttyUSB0", true, "", "", "", pty.SlavePath()});
    std::vector<SerialPortInfo> ports;
    EnumerateSerialPorts(ports, true, tree.Roots());
    ASSERT_EQ(1u, ports.size());
    EXPECT_FALSE(pty.SlaveIsExclusive()) << "after an open check";
}

TEST_F(SerialCommsThreadTest, ClosingDiscardsOutputStillQueued)
{
    // The far end reads nothing: the device's buffers fill, then the port's own queue.
    std::unique_ptr<SerialCommsThread> port(new SerialCommsThread(Settings(), &feedback, tree.Roots()));
    // Counts the bytes the queue took.
    std::size_t accepted = 0;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    // Full once the queue has taken nothing more for a while.
    for (auto lastTaken = Clock::now();
         Clock::now() - lastTaken < std::chrono::milliseconds(200) && Clock::now() < deadline;) {
        try {
            port->Send(std::vector<unsigned char>(512, 0x5A));
            accepted += 512;
            lastTaken = Clock::now();
        } catch (const Circbuf::Error&) {
            // A short pause after a refusal, before trying again.
            boost::this_thread::sleep_for(boost::chrono::milliseconds(5));
        }
    }
    port.reset();
    // What the device held when the port closed is gone; only what had already crossed to the
    // far end's own buffer remains. Kept output would all be here, less at most the port's
    // queue and its write in flight.
    const std::size_t arrived = pty.Read(accepted, std::chrono::milliseconds(300)).size();
    // If closing kept output, arrived would fall short of accepted by at most the queue plus one
    // write in flight, each at most QueueBytes. With QueueBytes at 1024, accepted exceeding
    // arrived by more than 2048 shows that output was dropped.
    EXPECT_LT(arrived + 2 * CommsConnection::QueueBytes, accepted) << arrived << " of " << accepted;
}

TEST(SerialCommsThreadPathTest, ComNumberNamesTheDeviceNode)
{
    SerialDeviceRoots roots;
    roots.devRoot = "/x/dev";
    // COM 1 to 100 map to ttyS n-1, 101 upward to ttyUSB n-101, and 201 upward to ttyACM n-201, so
    // 12, 101 and 203 give ttyS11, ttyUSB0 and ttyACM2.
    EXPECT_EQ("/x/dev/ttyS11", SerialCommsThread::DevicePath(12, roots));
    EXPECT_EQ("/x/dev/ttyUSB0", SerialCommsThread::DevicePath(101, roots));
    EXPECT_EQ("/x/dev/ttyACM2", SerialCommsThread::DevicePath(203, roots));
}
