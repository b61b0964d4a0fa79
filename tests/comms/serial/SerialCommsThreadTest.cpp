#include "comms/serial/SerialCommsThread.h"
#include "tests/comms/serial/SerialTestFixtures.h"

#include <cerrno>
#include <dirent.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <termios.h>

namespace {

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
    SerialCommsThread first(Settings(), &feedback, tree.Roots());
    const std::string error = OpenError(Settings(), tree.Roots());
    // EBUSY from the exclusive mode, or EWOULDBLOCK from the lock when running as root.
    EXPECT_TRUE(error == "Requested port is unavailable (error-code " + std::to_string(EWOULDBLOCK) + ")"
                || error == "Requested port is unavailable (error-code " + std::to_string(EBUSY) + ")")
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
    EXPECT_EQ(static_cast<speed_t>(B115200), ::cfgetospeed(&line));
}

TEST_F(SerialCommsThreadTest, FailedOpensLeaveNothingOpenAndThePortFree)
{
    tree.SetDeviceTarget("ttyUSB1", tree.PlainFile()); // not a terminal
    const int before = OpenDescriptorCount();
    struct Case {
        SerialSettings settings;
        std::string error;
    };
    const Case cases[] = {
        {Settings(3, 1), "Failed to init comm port"},
        {Settings(0, 0), "Failed to init comm port"},
        {Settings(0, 3), "Failed to init comm port"},
        {SerialSettings{Port, 12345, 0, 1}, "Failed to init comm port"},
        {SerialSettings{102, 115200, 0, 1}, "Requested port is unavailable (error-code " + std::to_string(ENOTTY) + ")"},
        {SerialSettings{103, 115200, 0, 1}, "Requested port is unavailable (error-code " + std::to_string(ENOENT) + ")"},
        {SerialSettings{0, 115200, 0, 1}, "Requested port is unavailable (error-code " + std::to_string(ENOENT) + ")"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.error, OpenError(c.settings, tree.Roots())) << c.settings.portNumber;
    EXPECT_EQ(before, OpenDescriptorCount());
    EXPECT_EQ("opened", OpenError(Settings(), tree.Roots()));
    EXPECT_EQ("opened", OpenError(Settings(), tree.Roots())); // and again: closing released it
}

TEST(SerialCommsThreadPathTest, ComNumberNamesTheDeviceNode)
{
    SerialDeviceRoots roots;
    roots.devRoot = "/x/dev";
    EXPECT_EQ("/x/dev/ttyS11", SerialCommsThread::DevicePath(12, roots));
    EXPECT_EQ("/x/dev/ttyUSB0", SerialCommsThread::DevicePath(101, roots));
    EXPECT_EQ("/x/dev/ttyACM2", SerialCommsThread::DevicePath(203, roots));
}
