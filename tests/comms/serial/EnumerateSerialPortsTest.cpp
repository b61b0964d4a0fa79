/*
 * Tests EnumerateSerialPorts against a fake device tree in which each port points at a
 * pseudo-terminal of its own. SetUp adds ports in scrambled order, including cases that must be
 * left out: an empty UART, the active console, a port without a device node and plain virtual
 * ttys. ExpectPorts compares COM number, USB flag, description and friendly name entry by entry,
 * in order. With the open test on, ports held by this program, held exclusively by another or
 * under a live lock file are left out, both as root and as an ordinary user. A missing tty class
 * yields an empty list without error.
 */
#include "comms/serial/EnumerateSerialPorts.h"

#include "platform/SerialDevice.h"
#include "tests/support/FakeSerialTree.h"
#include "tests/support/OrdinaryUserProcess.h"
#include "tests/support/PtyPair.h"

#include <gtest/gtest.h>
#include <memory>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// One expected row; the strings are wide because SerialPortInfo's are compared with wide literals.
struct Expected {
    int portNumber;
    bool isUsb;
    const wchar_t* description;
    const wchar_t* friendlyName;
};

class EnumerateSerialPortsTest : public ::testing::Test {
protected:
    // Ports created in scrambled order, each on a pseudo-terminal of its own.
    void SetUp() override
    {
        Add({"ttyUSB1", true, "", "", "", ""});
        Add({"ttyS2", false, "", "", "0", ""}); // no UART behind it
        Add({"ttyUSB0", true, "USB-COM485", "FTDI", "", ""}); // the number comes from the name
        Add({"ttyS0", false, "", "", "4", ""}); // the active console
        Add({"ttyACM0", true, "Caf\xc3\xa9 Bridge", "HLW", "", ""}); // UTF-8 product string
        Add({"ttyS1", false, "", "", "4", ""});
        Add({"ttyS3", false, "", "", "", ""}); // a UART driver without "type"
        // Added directly, without a pty, so the node has no target.
        tree.AddPort({"ttyUSB2", true, "Unplugged", "", "", ""}); // no device node
        tree.AddVirtualTty("ttyS5");
        tree.AddVirtualTty("tty1");
        tree.SetActiveConsoles("tty0 ttyS0");
    }

    void Add(FakeSerialTree::Port port)
    {
        // Each pty lives as long as the fixture, so the node's target stays valid.
        ptys.emplace_back(new PtyPair);
        port.deviceTarget = ptys.back()->SlavePath();
        tree.AddPort(port);
    }

    static void ExpectPorts(const std::vector<Expected>& expected, const std::vector<SerialPortInfo>& ports)
    {
        // ASSERT stops the test at a size mismatch, before the loop indexes past the shorter
        // vector.
        ASSERT_EQ(expected.size(), ports.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(expected[i].portNumber, ports[i].portNumber) << i;
            EXPECT_EQ(expected[i].isUsb, ports[i].isUsb) << i;
            EXPECT_EQ(expected[i].description, ports[i].deviceDescription) << i;
            EXPECT_EQ(expected[i].friendlyName, ports[i].friendlyName) << i;
        }
    }

    FakeSerialTree tree;
    std::vector<std::unique_ptr<PtyPair>> ptys;
};

// COM order, with ttySn giving COM n+1, ttyUSBn giving 101+n and ttyACMn giving 201+n. ttyS1 gives
// 2, ttyS3 gives 4, ttyUSB0 gives 101, ttyUSB1 gives 102 and ttyACM0 gives 201. Absent are ttyS0
// (console), ttyS2 (empty UART) and ttyUSB2 (no node). ttyUSB1 has no product string and so gets
// "Communications Port".
const std::vector<Expected> allPorts = {
    {2, false, L"Communications Port", L"Communications Port (COM2)"},
    {4, false, L"Communications Port", L"Communications Port (COM4)"},
    {101, true, L"USB-COM485", L"USB-COM485 (COM101)"},
    {102, true, L"Communications Port", L"Communications Port (COM102)"},
    {201, true, L"Caf\u00e9 Bridge", L"Caf\u00e9 Bridge (COM201)"},
};

} // namespace

TEST_F(EnumerateSerialPortsTest, ListsPresentPortsInComOrderLeavingOutConsoleAndEmptyUarts)
{
    // Three default entries show that the output is replaced, not appended to.
    std::vector<SerialPortInfo> ports(3); // stale content is cleared
    EnumerateSerialPorts(ports, false, tree.Roots());
    ExpectPorts(allPorts, ports);
    // Each char of the dev root is widened to wchar_t, and the node name is appended.
    EXPECT_EQ(std::wstring(tree.Roots().devRoot.begin(), tree.Roots().devRoot.end()) + L"/ttyUSB0",
              ports[2].devicePath);
}

TEST_F(EnumerateSerialPortsTest, OpenTestLeavesOutAPortThisProgramHolds)
{
    SerialDevice held = SerialDevice::OpenExclusive(tree.Roots().devRoot + "/ttyUSB0");
    // Holding ttyUSB0 removes COM101 and the plain file removes COM4, leaving COM2, COM102 and
    // COM201.
    tree.SetDeviceTarget("ttyS3", tree.PlainFile()); // present, but no terminal: cannot be opened
    std::vector<SerialPortInfo> ports;
    EnumerateSerialPorts(ports, true, tree.Roots());
    ExpectPorts({allPorts[0], allPorts[3], allPorts[4]}, ports);
}

TEST_F(EnumerateSerialPortsTest, OpenTestLeavesOutPortsOtherProgramsHoldAsRootAndAsAnOrdinaryUser)
{
    // Indexes follow Add order: 0 is ttyUSB1 and 2 is ttyUSB0.
    PtyPair& usb1 = *ptys[0];
    PtyPair& usb0 = *ptys[2];
    ASSERT_EQ(0, ::ioctl(usb0.SlaveFd(), TIOCEXCL));
    // A lock file naming this live process counts as held, so COM102 is left out.
    tree.SetLockFile("ttyUSB1", FakeSerialTree::LockFileContent(::getpid()));
    // The child exits at once, so after waitpid its pid names no process. The ttyACM0 lock is
    // therefore stale, and COM201 is still listed.
    const pid_t ended = ::fork();
    if (ended == 0)
        ::_exit(0);
    ::waitpid(ended, nullptr, 0);
    tree.SetLockFile("ttyACM0", FakeSerialTree::LockFileContent(ended)); // stale: taken

    const auto listed = [this] {
        std::vector<SerialPortInfo> ports;
        EnumerateSerialPorts(ports, true, tree.Roots());
        // Bit i is set when allPorts[i] is listed. COM2, COM4 and COM201 are bits 0, 1 and 4,
        // giving 1 + 2 + 16 = 19.
        int found = 0; // one bit per port of allPorts
        for (const SerialPortInfo& port : ports) {
            for (std::size_t i = 0; i < allPorts.size(); ++i)
                found |= port.portNumber == allPorts[i].portNumber ? 1 << i : 0;
        }
        return found;
    };
    const int expected = 1 << 0 | 1 << 1 | 1 << 4; // COM2, COM4, COM201
    EXPECT_EQ(expected, listed());
    // Opens the tree and the ptys to other users, so the same listing can run without root.
    tree.AllowAnyUser();
    for (const auto& pty : ptys)
        pty->AllowAnyUser();
    EXPECT_EQ(expected, OrdinaryUserProcess::Run(listed));
    // The open test must neither clear the holder's exclusive mode nor leave one on ttyUSB1.
    EXPECT_TRUE(usb0.SlaveIsExclusive());
    EXPECT_FALSE(usb1.SlaveIsExclusive());
}

TEST(EnumerateSerialPortsEmptyTest, NoTtyClassMeansNoPortsAndNoError)
{
    FakeSerialTree tree;
    SerialDeviceRoots roots = tree.Roots();
    // The sys root now names a directory that does not exist.
    roots.sysRoot += "/missing";
    std::vector<SerialPortInfo> ports(1);
    EXPECT_NO_THROW(EnumerateSerialPorts(ports, true, roots));
    EXPECT_TRUE(ports.empty());
    // A tree with no ports yields an empty list too.
    EXPECT_NO_THROW(EnumerateSerialPorts(ports, false, tree.Roots()));
    EXPECT_TRUE(ports.empty());
}
