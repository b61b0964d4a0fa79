#include "comms/serial/AutoReconnectSerialComms.h"
#include "comms/serial/EnumerateSerialPorts.h"
#include "tests/support/Eventually.h"
#include "tests/support/FakeSerialTree.h"
#include "tests/support/OrdinaryUserProcess.h"
#include "tests/support/OrdinaryUserScope.h"
#include "tests/support/PtyPair.h"

#include <boost/chrono/duration.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>
#include <cerrno>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

void PrintTo(const DeniedSerialPort& port, std::ostream* out)
{
    *out << "{COM" << port.portNumber << ", " << port.devicePath << ", errno " << port.errorNumber << "}";
}

namespace {

// COM101 exists but this user may not open it; COM102 is held exclusively by another program;
// COM103 is under another program's live lock file; COM201 is free to use. Everything else in the
// tree is open to any user.
struct PortsOfAnOrdinaryUser {
    PortsOfAnOrdinaryUser()
    {
        tree.AddPort({"ttyUSB0", true, "USB Serial", "", "", denied.SlavePath()});
        tree.AddPort({"ttyUSB1", true, "USB Serial", "", "", busy.SlavePath()});
        tree.AddPort({"ttyUSB2", true, "USB Serial", "", "", locked.SlavePath()});
        tree.AddPort({"ttyACM0", true, "USB Serial", "", "", spare.SlavePath()});
        tree.AllowAnyUser();
        for (PtyPair* pty : {&busy, &locked, &spare, &allowed})
            pty->AllowAnyUser();
        // Not even its owner may open it, so this holds whoever runs the tests.
        EXPECT_EQ(0, ::chmod(denied.SlavePath().c_str(), 0));
        EXPECT_EQ(0, ::ioctl(busy.SlaveFd(), TIOCEXCL));
        tree.SetLockFile("ttyUSB2", FakeSerialTree::LockFileContent(::getpid()));
        // So that the test can point a node elsewhere while it runs as that user.
        EXPECT_EQ(0, ::chmod(tree.Roots().devRoot.c_str(), 0777));
    }

    DeniedSerialPort DeniedCom101() const { return {101, tree.Roots().devRoot + "/ttyUSB0", EACCES}; }

    FakeSerialTree tree;
    PtyPair denied;
    PtyPair busy;
    PtyPair locked;
    PtyPair spare;
    PtyPair allowed; // what COM101 becomes once the user may open it
};

// Counts the link's reports of failed opens per port.
class DownCounter : public IAutoReconnectSerialCommsFeedback {
public:
    void OnCommsDown(int port, const std::string&) override
    {
        {
            boost::lock_guard<boost::mutex> lock(mutex);
            ++(port == 101 ? downs101 : port == 102 ? downs102 : others);
        }
        changed.notify_all();
    }
    void HandleIrrecoverableCommsError(const std::string& message) override
    {
        boost::lock_guard<boost::mutex> lock(mutex);
        irrecoverable.push_back(message);
    }

    // Waits for more reports of COM102 than `seen`.
    bool WaitForDown102After(int seen)
    {
        boost::unique_lock<boost::mutex> lock(mutex);
        return changed.wait_for(lock, boost::chrono::seconds(5), [&] { return downs102 > seen; });
    }
    int Downs102()
    {
        boost::lock_guard<boost::mutex> lock(mutex);
        return downs102;
    }
    std::vector<std::string> Irrecoverable()
    {
        boost::lock_guard<boost::mutex> lock(mutex);
        return irrecoverable;
    }

private:
    boost::mutex mutex;
    boost::condition_variable changed;
    int downs101 = 0;
    int downs102 = 0;
    int others = 0;
    std::vector<std::string> irrecoverable;
};

} // namespace

// Only a refusal for want of permission is handed out: not a busy port, not a lock file.
TEST(EnumerationAccessDeniedTest, OpenTestHandsOutThePortsThisUserMayNotOpen)
{
    PortsOfAnOrdinaryUser setup;
    const std::vector<DeniedSerialPort> expected{setup.DeniedCom101()};
    const auto listed = [&] {
        int faults = 0;
        std::vector<SerialPortInfo> ports;
        std::vector<DeniedSerialPort> denied(3); // stale entries are cleared
        EnumerateSerialPorts(ports, true, setup.tree.Roots(), &denied);
        faults |= denied == expected ? 0 : 1;
        faults |= ports.size() == 1 && ports[0].portNumber == 201 ? 0 : 2;
        // Without the open test nothing is refused.
        EnumerateSerialPorts(ports, false, setup.tree.Roots(), &denied);
        faults |= denied.empty() && ports.size() == 4 ? 0 : 4;
        return faults;
    };
    EXPECT_EQ(0, OrdinaryUserProcess::Run(listed));
}

struct DeniedLinkCase {
    const char* name;
    int port; // 0 automatic, else fixed
};

void PrintTo(const DeniedLinkCase& c, std::ostream* out)
{
    *out << c.name;
}

// COM101, refused, and the busy COM102 to choose from; no link may meet an irrecoverable error.
class LinkAccessDeniedTest : public ::testing::TestWithParam<DeniedLinkCase> {
protected:
    LinkAccessDeniedTest()
    {
        setup.tree.SetDeviceTarget("ttyUSB2", "");
        setup.tree.SetDeviceTarget("ttyACM0", "");
    }
    void TearDown() override { EXPECT_TRUE(feedback.Irrecoverable().empty()); }

    PortsOfAnOrdinaryUser setup;
    const std::vector<DeniedSerialPort> expected{setup.DeniedCom101()};
    DownCounter feedback;
};

// The link keeps the denied port while the cause lasts, in both modes; a busy port never counts;
// a port change forgets it at once; once the user may open the port it opens.
TEST_P(LinkAccessDeniedTest, KeepsThePortThisUserMayNotOpenWhileTheCauseLasts)
{
    OrdinaryUserScope ordinaryUser;
    AutoReconnectSerialComms link(&feedback, 115200, GetParam().port, setup.tree.Roots());
    ASSERT_TRUE(Eventually([&] { return link.GetDeniedPorts() == expected; }))
        << ::testing::PrintToString(link.GetDeniedPorts());
    EXPECT_FALSE(link.IsConnected());
    EXPECT_FALSE(link.IsManualChoiceNeeded());

    const int downsBefore = feedback.Downs102();
    link.SetPort(102);
    EXPECT_TRUE(link.GetDeniedPorts().empty());
    ASSERT_TRUE(feedback.WaitForDown102After(downsBefore)); // a pass has tried it
    EXPECT_TRUE(link.GetDeniedPorts().empty());

    link.SetPort(GetParam().port);
    EXPECT_TRUE(Eventually([&] { return link.GetDeniedPorts() == expected; }));

    setup.tree.SetDeviceTarget("ttyUSB0", setup.allowed.SlavePath());
    EXPECT_TRUE(Eventually([&] { return link.IsConnected() && link.GetConnectedPort() == 101; }));
    EXPECT_TRUE(link.GetDeniedPorts().empty());
}

// Once the refused port's node is gone (its adapter unplugged), the next pass forgets it, in both
// modes, although no port opens meanwhile.
TEST_P(LinkAccessDeniedTest, ForgetsTheDeniedPortOnceItsNodeIsGone)
{
    OrdinaryUserScope ordinaryUser;
    AutoReconnectSerialComms link(&feedback, 115200, GetParam().port, setup.tree.Roots());
    ASSERT_TRUE(Eventually([&] { return link.GetDeniedPorts() == expected; }))
        << ::testing::PrintToString(link.GetDeniedPorts());

    setup.tree.SetDeviceTarget("ttyUSB0", "");
    EXPECT_TRUE(Eventually([&] { return link.GetDeniedPorts().empty(); }))
        << ::testing::PrintToString(link.GetDeniedPorts());
    // And so it stays, pass after pass.
    const unsigned passes = link.TimerStarts();
    EXPECT_TRUE(Eventually([&] { return link.TimerStarts() >= passes + 2; }));
    EXPECT_TRUE(link.GetDeniedPorts().empty()) << ::testing::PrintToString(link.GetDeniedPorts());
    EXPECT_FALSE(link.IsConnected());
}

INSTANTIATE_TEST_SUITE_P(Modes, LinkAccessDeniedTest,
                         ::testing::Values(DeniedLinkCase{"automatic", 0}, DeniedLinkCase{"fixed", 101}),
                         [](const ::testing::TestParamInfo<DeniedLinkCase>& info) {
                             return std::string(info.param.name);
                         });
