#include "comms/serial/AutoReconnectSerialComms.h"
#include "tests/support/FakeSerialTree.h"

#include <boost/chrono/duration.hpp>
#include <boost/thread/thread.hpp>
#include <gtest/gtest.h>
#include <vector>

namespace {

class NoFeedback : public IAutoReconnectSerialCommsFeedback {
public:
    void HandleIrrecoverableCommsError(const std::string&) override {}
};

} // namespace

// The owner hears of each change of the wanted port after the change, with the link's mutex
// released: it may wait there for a thread that sends through the link (its gatherer).
TEST(PortChangedNoticeTest, EachChangeIsReportedOnceWithTheLinkFreeForOtherThreads)
{
    FakeSerialTree tree; // no ports at all
    NoFeedback feedback;
    AutoReconnectSerialComms link(&feedback, 115200, 101, tree.Roots());
    std::vector<int> reported;
    std::vector<bool> otherThreadSent;
    std::vector<boost::thread> stuck; // they go on once SetPort has let go of the mutex
    link.ConnectPortChanged([&](int port) {
        reported.push_back(port);
        EXPECT_EQ(port, link.GetPort());
        boost::thread sender([&link] { link.Send({0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A}); });
        const bool joined = sender.try_join_for(boost::chrono::seconds(5));
        otherThreadSent.push_back(joined);
        if (!joined)
            stuck.push_back(std::move(sender));
    });

    link.SetPort(101); // no change
    link.SetPort(102);
    link.SetAutomaticPort();
    link.SetAutomaticPort();
    link.SetPort(101);
    for (boost::thread& sender : stuck)
        sender.join();
    EXPECT_EQ(reported, (std::vector<int>{102, 0, 101}));
    EXPECT_EQ(otherThreadSent, (std::vector<bool>{true, true, true}));
}
