#include "platform/ComPortNames.h"
#include "platform/SerialDevice.h"
#include "platform/SystemCallError.h"
#include "tests/support/PtyPair.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <termios.h>

TEST(ComPortNamesTest, MapsNamesAndNumbersBothWays)
{
    struct Case {
        const char* name;
        int com;
    };
    const Case cases[] = {
        {"ttyS0", 1}, {"ttyS4", 5}, {"ttyS99", 100}, {"ttyUSB0", 101}, {"ttyUSB12", 113},
        {"ttyUSB99", 200}, {"ttyACM0", 201}, {"ttyACM3", 204}, {"ttyACM99", 300},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.com, ComPortNames::ComNumber(c.name)) << c.name;
        EXPECT_EQ(c.name, ComPortNames::DeviceName(c.com)) << c.com;
    }
    for (const char* name : {"ttyS", "ttyS01", "ttyS100", "ttyUSB-1", "ttyUSBx", "tty0", "ttyAMA0", "console", "ttyS1 "})
        EXPECT_EQ(0, ComPortNames::ComNumber(name)) << name;
    for (int com : {0, -1, 301, 1000})
        EXPECT_EQ("", ComPortNames::DeviceName(com)) << com;
}

TEST(SerialDeviceTest, SecondOpenIsRefusedEvenInThisProcessAndAfterCloseItOpensAgain)
{
    PtyPair pty;
    {
        SerialDevice first = SerialDevice::OpenExclusive(pty.SlavePath());
        try {
            SerialDevice::OpenExclusive(pty.SlavePath());
            FAIL() << "second open succeeded";
        } catch (const SystemCallError& error) {
            // EBUSY from the exclusive mode, or EWOULDBLOCK from the lock when running as root.
            EXPECT_TRUE(error.ErrorNumber() == EBUSY || error.ErrorNumber() == EWOULDBLOCK) << error.what();
        }
    }
    EXPECT_NO_THROW(SerialDevice::OpenExclusive(pty.SlavePath()));
}

TEST(SerialDeviceTest, ConfiguresRawAndReadsTheLineBack)
{
    PtyPair pty;
    SerialDevice device = SerialDevice::OpenExclusive(pty.SlavePath());
    device.Configure(115200, 0, 1);
    termios line;
    ASSERT_EQ(0, ::tcgetattr(device.Fd(), &line));
    EXPECT_EQ(static_cast<tcflag_t>(CS8), line.c_cflag & CSIZE);
    EXPECT_EQ(0u, line.c_cflag & (PARENB | CSTOPB | CRTSCTS));
    EXPECT_EQ(static_cast<tcflag_t>(CLOCAL | CREAD), line.c_cflag & (CLOCAL | CREAD));
    EXPECT_EQ(0u, line.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP));
    EXPECT_EQ(0u, line.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_EQ(0u, line.c_oflag & OPOST);
    EXPECT_EQ(static_cast<speed_t>(B115200), ::cfgetospeed(&line));
    EXPECT_EQ(static_cast<speed_t>(B115200), ::cfgetispeed(&line));

    for (const auto& bad : {std::make_pair(3, 1), std::make_pair(0, 0), std::make_pair(0, 3)})
        EXPECT_ANY_THROW(device.Configure(115200, bad.first, bad.second));
    EXPECT_ANY_THROW(device.Configure(12345, 0, 1));
    // A pseudo-terminal has no modem lines and no counters: both are tolerated.
    EXPECT_NO_THROW(device.RaiseDtrAndRts());
    unsigned breaks = 0;
    EXPECT_FALSE(SerialDevice::ReadBreakCount(device.Fd(), breaks));
}
