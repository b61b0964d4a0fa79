#include "platform/ComPortNames.h"
#include "platform/SerialDevice.h"
#include "platform/SystemCallError.h"
#include "tests/support/FakeSerialTree.h"
#include "tests/support/OrdinaryUserProcess.h"
#include "tests/support/PtyPair.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

TEST(ComPortNamesTest, MapsNamesAndNumbersBothWays)
{
    struct Case {
        const char* name;
        int com;
    };
    const Case cases[] = {
        {"ttyS0", 1},      {"ttyS4", 5},     {"ttyS99", 100},  {"ttyUSB0", 101},  {"ttyUSB12", 113},
        {"ttyUSB99", 200}, {"ttyACM0", 201}, {"ttyACM3", 204}, {"ttyACM99", 300},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.com, ComPortNames::ComNumber(c.name)) << c.name;
        EXPECT_EQ(c.name, ComPortNames::DeviceName(c.com)) << c.com;
    }
    for (const char* name :
         {"ttyS", "ttyS01", "ttyS100", "ttyUSB-1", "ttyUSBx", "tty0", "ttyAMA0", "console", "ttyS1 "})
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

namespace {

// 0 when the port opened (and was closed again), else the refusal's errno.
int OpenErrno(const std::string& path, const std::string& lockDir)
{
    try {
        SerialDevice device = SerialDevice::OpenExclusive(path, lockDir);
        return 0;
    } catch (const SystemCallError& error) {
        return error.ErrorNumber();
    }
}

long EndedProcessId()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status;
    ::waitpid(child, &status, 0);
    return child;
}

std::string BinaryLockFile(int pid)
{
    std::string content(sizeof pid, '\0');
    std::memcpy(&content[0], &pid, sizeof pid);
    return content;
}

struct HolderCase {
    const char* title;
    bool holderExclusive; // the other program set TIOCEXCL on its descriptor
    std::string lockFile; // the content of LCK..ttyUSB0, none when empty
    int expectedErrno; // 0: the port opens
};

// Another program holds COM101 (a pseudo-terminal) through its own descriptor, with or without
// its exclusive mode and a lock file; this process (root or not), and a child that runs as an
// ordinary user, try to open it.
class SerialDeviceHolderTest : public ::testing::Test {
protected:
    SerialDeviceHolderTest()
    {
        tree.SetDeviceTarget("ttyUSB0", pty.SlavePath());
        tree.AllowAnyUser();
        pty.AllowAnyUser();
    }

    std::vector<HolderCase> Cases() const
    {
        return {
            {"exclusive elsewhere", true, "", EBUSY},
            {"lock file of a live process", false, FakeSerialTree::LockFileContent(::getpid()), EBUSY},
            {"binary lock file of a live process", false, BinaryLockFile(::getpid()), EBUSY},
            {"lock file of an ended process", false, FakeSerialTree::LockFileContent(EndedProcessId()), 0},
            {"lock file with no pid", false, "unknown\n", 0},
        };
    }

    void RunCases(const std::function<int()>& open)
    {
        for (const HolderCase& c : Cases()) {
            SCOPED_TRACE(c.title);
            ASSERT_EQ(0, ::ioctl(pty.SlaveFd(), c.holderExclusive ? TIOCEXCL : TIOCNXCL));
            tree.SetLockFile("ttyUSB0", c.lockFile);
            EXPECT_EQ(c.expectedErrno, open());
            // Neither a refusal nor our close touched the holder's exclusive mode.
            EXPECT_EQ(c.holderExclusive, pty.SlaveIsExclusive());
            ASSERT_EQ(0, ::ioctl(pty.SlaveFd(), TIOCNXCL));
            tree.SetLockFile("ttyUSB0", "");
        }
    }

    std::string Path() const { return tree.Roots().devRoot + "/ttyUSB0"; }

    FakeSerialTree tree;
    PtyPair pty;
};

} // namespace

TEST_F(SerialDeviceHolderTest, PortThatAnotherProgramHoldsIsRefusedInThisProcess)
{
    // As root, the exclusive mode alone would not keep this process out.
    RunCases([this] { return OpenErrno(Path(), tree.Roots().lockRoot); });
}

TEST_F(SerialDeviceHolderTest, PortThatAnotherProgramHoldsIsRefusedAsAnOrdinaryUser)
{
    RunCases([this] { return OrdinaryUserProcess::Run([this] { return OpenErrno(Path(), tree.Roots().lockRoot); }); });
}

TEST_F(SerialDeviceHolderTest, ClosingClearsOnlyTheExclusiveModeItSet)
{
    {
        SerialDevice device = SerialDevice::OpenExclusive(Path(), tree.Roots().lockRoot);
        EXPECT_TRUE(pty.SlaveIsExclusive());
    }
    EXPECT_FALSE(pty.SlaveIsExclusive());
    // A second opener refused by our own hold leaves our mode in place, as root and as not.
    SerialDevice device = SerialDevice::OpenExclusive(Path(), tree.Roots().lockRoot);
    EXPECT_NE(0, OpenErrno(Path(), tree.Roots().lockRoot));
    EXPECT_TRUE(pty.SlaveIsExclusive());
    EXPECT_EQ(EBUSY, OrdinaryUserProcess::Run([this] { return OpenErrno(Path(), tree.Roots().lockRoot); }));
    EXPECT_TRUE(pty.SlaveIsExclusive());
}

TEST_F(SerialDeviceHolderTest, LockFileThatCannotBeReadCountsAsHeld)
{
    tree.SetLockFile("ttyUSB0", FakeSerialTree::LockFileContent(EndedProcessId()));
    ASSERT_EQ(0, ::chmod((tree.Roots().lockRoot + "/LCK..ttyUSB0").c_str(), 0));
    EXPECT_EQ(EBUSY, OrdinaryUserProcess::Run([this] { return OpenErrno(Path(), tree.Roots().lockRoot); }));
    if (OrdinaryUserProcess::RunningAsRoot()) {
        EXPECT_EQ(0, OpenErrno(Path(), tree.Roots().lockRoot)); // root reads it: a stale pid
    }
}

TEST_F(SerialDeviceHolderTest, OpenAndCloseLeaveTheOutputOfAProgramSharingTheLineAlone)
{
    // A program without lock or exclusive mode has output waiting towards the far end.
    ASSERT_EQ(0, ::fcntl(pty.SlaveFd(), F_SETFL, ::fcntl(pty.SlaveFd(), F_GETFL) | O_NONBLOCK));
    const std::vector<unsigned char> chunk(512, 0x33);
    std::size_t written = 0;
    for (ssize_t n; (n = ::write(pty.SlaveFd(), chunk.data(), chunk.size())) > 0;)
        written += static_cast<std::size_t>(n);
    ASSERT_GT(written, 4096u);
    EXPECT_EQ(0, OpenErrno(Path(), tree.Roots().lockRoot)); // such a holder cannot be seen
    EXPECT_EQ(written, pty.Read(written, std::chrono::milliseconds(500)).size());
}
