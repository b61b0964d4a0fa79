/*
 * Tests AutoReconnectSerialComms against a fake serial device tree whose ports are
 * pseudo-terminals, and against byte-link fakes and simulators. LinkFeedback records the link's
 * up, down and irrecoverable reports with timestamps, behind a mutex and a condition variable.
 * Tests use it to wait for report counts and to measure gaps such as the 500 ms retry interval.
 * The cases cover automatic port choice, retries and reopening, exactly-once delivery of simulator
 * replies, and concurrent sending, switching and destruction. The deadlock cases, where SetPort
 * stops a port while its worker or a handler needs the link's mutex, use GatedFeedback to hold
 * that mutex and /proc to see which thread is blocked.
 */
#include "comms/serial/AutoReconnectSerialComms.h"

#include "card/sim/RememberingSimulator.h"
#include "comms/async/Circbuf.h"
#include "tests/support/ByteCollector.h"
#include "tests/support/Eventually.h"
#include "tests/support/FakeByteLink.h"
#include "tests/support/FakeSerialTree.h"
#include "tests/support/PtyPair.h"

#include <atomic>
#include <boost/chrono/duration.hpp>
#include <boost/make_shared.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
using Clock = std::chrono::steady_clock;

// Records the link's reports with their times.
class LinkFeedback : public IAutoReconnectSerialCommsFeedback {
public:
    // One report: port is 0 for irrecoverable errors, and text holds the down reason or the error
    // message.
    struct Event {
        enum Kind { Up, Down, Irrecoverable } kind;
        int port;
        std::string text;
        Clock::time_point at;
    };

    // These callbacks arrive on the link's threads, so every one goes through Add under the mutex.
    void OnCommsUp(int port) override { Add({Event::Up, port, "", Clock::now()}); }
    void OnCommsDown(int port, const std::string& reason) override { Add({Event::Down, port, reason, Clock::now()}); }
    void HandleIrrecoverableCommsError(const std::string& message) override
    {
        Add({Event::Irrecoverable, 0, message, Clock::now()});
    }

    // Waits until count events of the kind have arrived.
    bool WaitFor(Event::Kind kind, std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const
    {
        boost::unique_lock<boost::mutex> lock(mutex);
        // The predicate recounts under the lock on every wakeup, so events that arrived before the
        // call count too; false means the timeout passed.
        return changed.wait_for(lock, boost::chrono::milliseconds(timeout.count()),
                                [&] { return CountLocked(kind) >= count; });
    }

    // Returns a filtered copy, so callers can inspect it without holding the lock while the link
    // keeps adding reports.
    std::vector<Event> Events(Event::Kind kind) const
    {
        boost::lock_guard<boost::mutex> lock(mutex);
        std::vector<Event> found;
        for (const Event& event : events) {
            if (event.kind == kind)
                found.push_back(event);
        }
        return found;
    }

private:
    void Add(const Event& event)
    {
        {
            boost::lock_guard<boost::mutex> lock(mutex);
            events.push_back(event);
        }
        // Notified after the lock is released, so woken waiters do not block straight away on the
        // mutex.
        changed.notify_all();
    }

    std::size_t CountLocked(Event::Kind kind) const
    {
        std::size_t count = 0;
        for (const Event& event : events)
            count += event.kind == kind ? 1 : 0;
        return count;
    }

    mutable boost::mutex mutex;
    mutable boost::condition_variable changed;
    std::vector<Event> events;
};

// The thread waits for a lock (a futex), as opposed to running or polling a device.
bool BlockedOnALock(long threadId)
{
    // The first field of this Linux procfs file is the number of the system call the thread is
    // blocked in, or a word such as "running" when it is in none.
    std::ifstream syscallNow("/proc/self/task/" + std::to_string(threadId) + "/syscall");
    std::string number;
    syscallNow >> number;
    // Compared as text with the futex call's number.
    return number == std::to_string(SYS_futex);
}

long ThisThreadId()
{
    // The kernel thread id, which is the id /proc/self/task uses.
    return ::syscall(SYS_gettid);
}

// A thread that does not end in time is stuck for good: report it and end the test program,
// which could not tear down anyway.
void JoinOrEndTheProgram(boost::thread& thread, const char* what)
{
    if (thread.try_join_for(boost::chrono::seconds(5)))
        return;
    std::fprintf(stderr, "DEADLOCK: %s did not return\n", what);
    std::fflush(stderr);
    // _Exit skips destructors and exit handlers, which would themselves wait on the stuck thread.
    std::_Exit(1);
}

// The first OnCommsUp holds the link's mutex (the link reports under it) until the test opens
// the gate.
class GatedFeedback : public LinkFeedback {
public:
    void OnCommsUp(int port) override
    {
        // Recorded before the gate, so waiters see the up report even while this call is held.
        LinkFeedback::OnCommsUp(port);
        boost::unique_lock<boost::mutex> lock(mutex);
        // Only the first report is held; later ones pass straight through, so reconnections later
        // in the test are not stalled.
        if (used)
            return;
        used = true;
        entered = true;
        changed.notify_all();
        // The ten-second cap ends the hold even if the test never opens the gate.
        changed.wait_for(lock, boost::chrono::seconds(10), [this] { return open; });
    }

    bool WaitUntilHeld()
    {
        boost::unique_lock<boost::mutex> lock(mutex);
        return changed.wait_for(lock, boost::chrono::seconds(5), [this] { return entered; });
    }

    void Open()
    {
        {
            boost::lock_guard<boost::mutex> lock(mutex);
            open = true;
        }
        changed.notify_all();
    }

private:
    // A separate mutex and condition variable from the base's, so holding the gate does not block
    // the recording of events.
    boost::mutex mutex;
    boost::condition_variable changed;
    bool used = false;
    bool entered = false;
    bool open = false;
};

const Bytes readOneRegister = WithCrc({1, 3, 0, 0, 0, 1});
const std::size_t replyBytes = 7; // node, function, count, two data bytes, CRC

// Echoes everything the port sends back to it, as a loop-back plug would.
class EchoingFarEnd {
public:
    // The thread is started last in the initializer list, after pty and stop are ready for Run to
    // use.
    explicit EchoingFarEnd(PtyPair& pty) : pty(pty), thread([this] { Run(); }) {}
    ~EchoingFarEnd()
    {
        stop = true;
        thread.join();
    }

private:
    void Run()
    {
        while (!stop) {
            // The 10 ms timeout makes the loop recheck stop at least that often, so the
            // destructor's join does not wait long.
            pollfd entry{pty.MasterFd(), POLLIN, 0};
            if (::poll(&entry, 1, 10) > 0) {
                const Bytes bytes = pty.ReadAvailable();
                pty.Write(bytes, std::chrono::milliseconds(100));
            }
        }
    }

    PtyPair& pty;
    // Declared before thread, so it is initialised before Run first reads it.
    std::atomic<bool> stop{false};
    boost::thread thread;
};

class AutoReconnectSerialCommsTest : public ::testing::Test {
protected:
    // A port in the fake tree on a pseudo-terminal of its own.
    PtyPair& AddPort(const std::string& name, bool usb)
    {
        // Heap-held pairs keep the references AddPort returns valid as more ports are added.
        ptys.emplace_back(new PtyPair);
        // The port's device path is the pty's slave path, so opening the port opens that
        // pseudo-terminal.
        tree.AddPort({name, usb, usb ? "USB Serial" : "", "", usb ? "" : "4", ptys.back()->SlavePath()});
        return *ptys.back();
    }

    void CreateLink(int initialPort)
    {
        link.reset(new AutoReconnectSerialComms(&feedback, 115200, initialPort, tree.Roots()));
        // Kept in a scoped connection, which disconnects the handler when the fixture is
        // destroyed.
        rx = link->ConnectRx([this](Bytes& bytes) { collector.Append(bytes); });
    }

    void TearDown() override
    {
        // The link goes first, before the feedback, collector and ptys it uses, and before the
        // check, so reports made during shutdown are counted too.
        link.reset();
        EXPECT_TRUE(feedback.Events(LinkFeedback::Event::Irrecoverable).empty());
    }

    FakeSerialTree tree;
    std::vector<std::unique_ptr<PtyPair>> ptys;
    LinkFeedback feedback;
    ByteCollector collector;
    std::unique_ptr<AutoReconnectSerialComms> link;
    boost::signals2::scoped_connection rx;
};

struct ChoiceCase {
    const char* title;
    std::vector<std::pair<const char*, bool>> ports; // name, USB
    int opened; // 0: none
    bool manualChoice;
};

// Each case gives the ports present, the port number the link should report as opened, and whether
// it should instead ask for a manual choice.
const ChoiceCase choiceCases[] = {
    {"one port is taken", {{"ttyS2", false}}, 3, false},
    {"the only USB port among several", {{"ttyS0", false}, {"ttyUSB6", true}, {"ttyS1", false}}, 107, false},
    {"two USB ports need a choice", {{"ttyUSB0", true}, {"ttyACM0", true}}, 0, true},
    {"two plain ports need a choice", {{"ttyS0", false}, {"ttyS1", false}}, 0, true},
};

// A simulator that answers on a thread of its own; a receive handler connected from any thread
// but the test's (the link's timer pass) is held back until a reply has gone out, as a loaded
// machine holds that thread up.
class HeldUpSimulator : public ICommsInterface {
public:
    // Remembers the creating thread, so ConnectRx can tell calls from the test apart from calls
    // made on the link's own threads.
    HeldUpSimulator() : testThread(boost::this_thread::get_id())
    {
        // Every request gets the same reply: five bytes plus CRC, which matches replyBytes.
        inner.SetResponder([](const Bytes&) { return std::vector<Bytes>{WithCrc({1, 3, 2, 0, 7})}; });
        // Connected first, so this handler sees every reply, including replies sent before the
        // link connects its own.
        counter = inner.ConnectRx([this](Bytes&) { ++delivered; });
    }

    void Send(const Bytes& bytes) override { inner.Send(bytes); }

    boost::signals2::connection ConnectRx(const slot_type& handler) override
    {
        // From any other thread, the connection waits until a reply has already been delivered to
        // the earlier handlers, so that reply can reach the link only through a handler connected
        // beforehand.
        if (boost::this_thread::get_id() != testThread) {
            EXPECT_TRUE(Eventually([this] { return delivered > 0; }));
            EXPECT_TRUE(inner.WaitUntilDelivered(std::chrono::seconds(5)));
        }
        return inner.ConnectRx(handler);
    }

    bool WaitUntilDelivered() const { return inner.WaitUntilDelivered(std::chrono::seconds(5)); }

private:
    const boost::thread::id testThread;
    std::atomic<std::size_t> delivered{0};
    FakeByteLink inner;
    boost::signals2::scoped_connection counter;
};

} // namespace

TEST_F(AutoReconnectSerialCommsTest, AutomaticChoiceRules)
{
    for (const ChoiceCase& c : choiceCases) {
        SCOPED_TRACE(c.title);
        // Each case has its own tree, ptys, feedback and link, separate from the fixture's.
        FakeSerialTree caseTree;
        std::vector<std::unique_ptr<PtyPair>> casePtys;
        for (const auto& port : c.ports) {
            casePtys.emplace_back(new PtyPair);
            caseTree.AddPort({port.first, port.second, port.second ? "USB Serial" : "", "", port.second ? "" : "4",
                              casePtys.back()->SlavePath()});
        }
        LinkFeedback caseFeedback;
        AutoReconnectSerialComms caseLink(&caseFeedback, 115200, 0, caseTree.Roots());
        if (c.opened != 0) {
            ASSERT_TRUE(caseFeedback.WaitFor(LinkFeedback::Event::Up, 1));
            EXPECT_EQ(c.opened, caseFeedback.Events(LinkFeedback::Event::Up)[0].port);
            EXPECT_EQ(c.opened, caseLink.GetConnectedPort());
            EXPECT_TRUE(caseLink.IsConnected());
        } else {
            EXPECT_TRUE(Eventually([&] { return caseLink.IsManualChoiceNeeded(); }));
            EXPECT_FALSE(caseLink.IsConnected());
            EXPECT_EQ(0, caseLink.GetConnectedPort());
        }
        EXPECT_EQ(c.manualChoice, caseLink.IsManualChoiceNeeded());
        // GetPort keeps the requested setting, 0, while GetConnectedPort reports the port actually
        // opened.
        EXPECT_EQ(0, caseLink.GetPort());
        EXPECT_TRUE(caseFeedback.Events(LinkFeedback::Event::Irrecoverable).empty());
    }
}

TEST_F(AutoReconnectSerialCommsTest, NoPortMeansKeepSearching)
{
    tree.SetActiveConsoles("ttyS0");
    AddPort("ttyS0", false); // the console is never taken
    CreateLink(0);
    // 700 ms is longer than the retry interval, so the search has run at least once without taking
    // the console or asking for a choice.
    EXPECT_FALSE(feedback.WaitFor(LinkFeedback::Event::Up, 1, std::chrono::milliseconds(700)));
    EXPECT_FALSE(link->IsManualChoiceNeeded());
    // This port is added after the link started, so a later search pass has to find it.
    AddPort("ttyUSB3", true);
    ASSERT_TRUE(feedback.WaitFor(LinkFeedback::Event::Up, 1, std::chrono::milliseconds(1500)));
    EXPECT_EQ(104, link->GetConnectedPort());
}

TEST_F(AutoReconnectSerialCommsTest, FixedPortThatCannotBeOpenedIsRetriedEvery500ms)
{
    CreateLink(101); // no device node yet
    ASSERT_TRUE(feedback.WaitFor(LinkFeedback::Event::Down, 3));
    const auto downs = feedback.Events(LinkFeedback::Event::Down);
    EXPECT_EQ(101, downs[0].port);
    EXPECT_EQ("Requested port is unavailable (error-code 2)", downs[0].text);
    // Successive reports 450 to 1500 ms apart: close to the 500 ms retry, with room for scheduling
    // delays.
    for (std::size_t i = 1; i < 3; ++i) {
        const auto gap = downs[i].at - downs[i - 1].at;
        EXPECT_GE(gap, std::chrono::milliseconds(450));
        EXPECT_LE(gap, std::chrono::milliseconds(1500));
    }
    PtyPair pty;
    // Pointing the device at a pty lets the next retry open it.
    tree.SetDeviceTarget("ttyUSB0", pty.SlavePath());
    ASSERT_TRUE(feedback.WaitFor(LinkFeedback::Event::Up, 1, std::chrono::milliseconds(1500)));
    EXPECT_EQ(101, feedback.Events(LinkFeedback::Event::Up)[0].port);
    EXPECT_EQ(101, link->GetPort());
    EXPECT_EQ(101, link->GetConnectedPort());

    link->Send(readOneRegister);
    // Bytes sent arrive at the pty master unchanged, and bytes written there reach the rx handler.
    EXPECT_EQ(readOneRegister, pty.Read(readOneRegister.size()));
    ASSERT_TRUE(pty.Write({9, 8, 7}));
    ASSERT_TRUE(collector.WaitForCount(3));
    EXPECT_EQ(Bytes({9, 8, 7}), collector.Received());
}

TEST_F(AutoReconnectSerialCommsTest, FarEndClosingGivesOneDownAndAReopenOnceThePortIsBack)
{
    std::unique_ptr<PtyPair> first(new PtyPair);
    tree.SetDeviceTarget("ttyUSB0", first->SlavePath());
    CreateLink(101);
    ASSERT_TRUE(feedback.WaitFor(LinkFeedback::Event::Up, 1));

    // Closing the master makes reads on the link's side fail.
    first->CloseMaster();
    ASSERT_TRUE(feedback.WaitFor(LinkFeedback::Event::Down, 1));
    PtyPair second;
    tree.SetDeviceTarget("ttyUSB0", second.SlavePath()); // the adapter is back
    const auto back = Clock::now();
    ASSERT_TRUE(feedback.WaitFor(LinkFeedback::Event::Up, 2));
    // The reopen follows within one second of the device coming back.
    EXPECT_LT(feedback.Events(LinkFeedback::Event::Up)[1].at - back, std::chrono::seconds(1));
    const auto downs = feedback.Events(LinkFeedback::Event::Down);
    // A single down report: the close itself, with no failed retry before the reopen.
    ASSERT_EQ(1u, downs.size());
    EXPECT_EQ(101, downs[0].port);
    EXPECT_EQ(0u, downs[0].text.find("ReadFile failed")) << downs[0].text;
    EXPECT_TRUE(link->IsConnected());

    link->Send(readOneRegister);
    EXPECT_EQ(readOneRegister, second.Read(readOneRegister.size()));
}

TEST_F(AutoReconnectSerialCommsTest, SimulatorRepliesArriveExactlyOnceAlsoAfterSetPort)
{
    CreateLink(-1);
    link->Send(readOneRegister); // nothing open: dropped quietly
    auto simulator = boost::make_shared<RememberingSimulator>();
    // The simulator is reported as port 0.
    link->SetSimulatedComms(simulator);
    ASSERT_TRUE(feedback.WaitFor(LinkFeedback::Event::Up, 1));
    EXPECT_EQ(0, feedback.Events(LinkFeedback::Event::Up)[0].port);
    EXPECT_TRUE(link->IsSimulated());
    EXPECT_TRUE(link->IsConnected());
    EXPECT_EQ(0, link->GetConnectedPort());

    std::size_t sent = 0;
    // Each exchange waits until the total received equals sent times replyBytes, so a missing
    // reply fails here and an extra one shows in the final counts.
    const auto exchange = [&] {
        link->Send(readOneRegister);
        ++sent;
        ASSERT_TRUE(collector.WaitForCount(sent * replyBytes));
    };
    exchange();
    // Changing the port while simulated produces a new up report, and the simulator keeps
    // answering.
    link->SetPort(0);
    ASSERT_TRUE(feedback.WaitFor(LinkFeedback::Event::Up, 2));
    exchange();
    link->SetPort(101);
    link->SetSimulatedComms(simulator);
    ASSERT_TRUE(feedback.WaitFor(LinkFeedback::Event::Up, 3));
    exchange();
    exchange(); // a duplicate of any earlier reply would have arrived before this one
    EXPECT_EQ(sent * replyBytes, collector.Received().size());
    // Deliveries equal sends, so each reply came through exactly one handler call.
    EXPECT_EQ(sent, collector.Deliveries());
}

TEST_F(AutoReconnectSerialCommsTest, ARequestSentAsTheSimulatorIsInstalledGetsItsReply)
{
    CreateLink(-1);
    auto simulator = boost::make_shared<HeldUpSimulator>();
    link->SetSimulatedComms(simulator);
    // At once, before the link's timer pass has reported the simulator connected.
    link->Send(readOneRegister);
    // HeldUpSimulator holds back the timer thread's connection until this reply has been
    // delivered, so it can arrive only through a handler connected when the simulator was
    // installed.
    EXPECT_TRUE(collector.WaitForCount(replyBytes)) << "the reply went to nobody";
    ASSERT_TRUE(feedback.WaitFor(LinkFeedback::Event::Up, 1));
    link->Send(readOneRegister);
    ASSERT_TRUE(collector.WaitForCount(2 * replyBytes));
    // The simulator's deliveries are finished before the delivery count is checked.
    EXPECT_TRUE(simulator->WaitUntilDelivered());
    EXPECT_EQ(2u, collector.Deliveries()) << "each reply exactly once";
}

TEST_F(AutoReconnectSerialCommsTest, StressHandlersSendingWhileOthersSwitchSendAndDestroy)
{
    PtyPair& usb0 = AddPort("ttyUSB0", true);
    PtyPair& usb1 = AddPort("ttyUSB1", true);
    // The echo turns every send into received bytes, which the handler below answers with another
    // send, so traffic keeps going.
    EchoingFarEnd echo0(usb0);
    EchoingFarEnd echo1(usb1);
    auto simulator = boost::make_shared<RememberingSimulator>();

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        LinkFeedback roundFeedback;
        std::unique_ptr<AutoReconnectSerialComms> stressed(
            new AutoReconnectSerialComms(&roundFeedback, 115200, 101, tree.Roots()));
        std::atomic<std::size_t> delivered{0};
        // Every delivery keeps the traffic going from inside the handler, also while the link is
        // being destroyed (the handler holds the bare link, not the owner being reset).
        AutoReconnectSerialComms* const bare = stressed.get();
        // The handler keeps sending from inside each delivery.
        boost::signals2::connection keepGoing = stressed->ConnectRx([&delivered, bare](Bytes&) {
            ++delivered;
            try {
                // A Circbuf::Error from Send is tolerated here; this test checks for hangs and
                // irrecoverable reports, not that every send is accepted.
                bare->Send(readOneRegister);
            } catch (const Circbuf::Error&) {
            }
        });
        std::atomic<bool> stop{false};
        std::vector<boost::thread> threads;
        threads.emplace_back([&] {
            // Cycles through fixed ports and automatic choice; in the last round it also installs
            // the simulator once, at i == 6.
            const int ports[] = {101, 102, 0, 102, 101};
            for (int i = 0; !stop; ++i) {
                stressed->SetPort(ports[i % 5]);
                if (round == 2 && i == 6)
                    stressed->SetSimulatedComms(simulator);
                boost::this_thread::sleep_for(boost::chrono::milliseconds(20));
            }
        });
        for (int t = 0; t < 2; ++t) {
            threads.emplace_back([&] {
                while (!stop) {
                    try {
                        stressed->Send(readOneRegister);
                    } catch (const Circbuf::Error&) {
                    }
                    stressed->GetConnectedPort();
                    boost::this_thread::sleep_for(boost::chrono::milliseconds(1));
                }
            });
        }
        // More than 20 deliveries show that traffic flowed before stopping.
        EXPECT_TRUE(Eventually([&] { return delivered > 20; }));
        stop = true;
        for (boost::thread& thread : threads)
            ASSERT_TRUE(thread.try_join_for(boost::chrono::seconds(5)));
        // Deliveries and their sends are still running while the link goes.
        const auto start = Clock::now();
        // The link is destroyed while deliveries and their sends are still running, and it must
        // finish within two seconds.
        stressed.reset();
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
        EXPECT_TRUE(roundFeedback.Events(LinkFeedback::Event::Irrecoverable).empty());
    }
}

TEST_F(AutoReconnectSerialCommsTest, AutomaticChoiceLeavesOutPortsOtherProgramsHold)
{
    PtyPair& exclusive = AddPort("ttyS0", false);
    AddPort("ttyS1", false);
    AddPort("ttyS2", false);
    ASSERT_EQ(0, ::ioctl(exclusive.SlaveFd(), TIOCEXCL)); // as root, only reading this keeps us out
    // A lock file carrying this process's id marks ttyS1 as held by another program.
    tree.SetLockFile("ttyS1", FakeSerialTree::LockFileContent(::getpid()));
    CreateLink(0);
    ASSERT_TRUE(feedback.WaitFor(LinkFeedback::Event::Up, 1));
    // Only ttyS2 is left, which the choice cases above report as port 3.
    EXPECT_EQ(3, link->GetConnectedPort());
    EXPECT_FALSE(link->IsManualChoiceNeeded());
    // The link did not clear the exclusive mode another program had set.
    EXPECT_TRUE(exclusive.SlaveIsExclusive());
}

TEST_F(AutoReconnectSerialCommsTest, FailedPortIsClosedAtOnceAndRetriedOnTheTimer)
{
    PtyPair pty;
    tree.SetDeviceTarget("ttyUSB0", pty.SlavePath());
    CreateLink(101);
    ASSERT_TRUE(feedback.WaitFor(LinkFeedback::Event::Up, 1));
    EXPECT_EQ(2, pty.SlaveDescriptorCount()); // the pair's own and the link's

    pty.CloseMaster();
    ASSERT_TRUE(feedback.WaitFor(LinkFeedback::Event::Down, 1));
    // Closed on the report, well before the retry pass at 500 ms.
    EXPECT_TRUE(Eventually([&] { return pty.SlaveDescriptorCount() == 1; }, std::chrono::milliseconds(300)));
    EXPECT_EQ(1u, feedback.Events(LinkFeedback::Event::Down).size());
    EXPECT_FALSE(link->IsConnected());
    // The retry still waits for the timer.
    ASSERT_TRUE(feedback.WaitFor(LinkFeedback::Event::Down, 2));
    const auto downs = feedback.Events(LinkFeedback::Event::Down);
    // The second down report waits for the timer: at least 450 ms after the first.
    EXPECT_GE(downs[1].at - downs[0].at, std::chrono::milliseconds(450));
}

TEST_F(AutoReconnectSerialCommsTest, SetPortWithTheCurrentPortStartsNoTimer)
{
    AddPort("ttyUSB0", true);
    CreateLink(101);
    ASSERT_TRUE(feedback.WaitFor(LinkFeedback::Event::Up, 1));
    // TimerStarts counts timer restarts; asking for the port already in use must not add one.
    const unsigned whileOpen = link->TimerStarts();
    link->SetPort(101);
    EXPECT_EQ(whileOpen, link->TimerStarts());
    EXPECT_TRUE(link->IsConnected());
    EXPECT_EQ(101, link->GetConnectedPort());

    link->SetPort(0);
    ASSERT_TRUE(feedback.WaitFor(LinkFeedback::Event::Up, 2)); // the only port, chosen again
    const unsigned whileAutomatic = link->TimerStarts();
    link->SetPort(0);
    EXPECT_EQ(whileAutomatic, link->TimerStarts());
    EXPECT_EQ(2u, feedback.Events(LinkFeedback::Event::Up).size());

    // A port that cannot be opened: asking for it again does not cut its 500 ms retry short.
    link->SetPort(102);
    ASSERT_TRUE(feedback.WaitFor(LinkFeedback::Event::Down, 1));
    // Asking again for the failing port must not trigger an early retry.
    link->SetPort(102);
    ASSERT_TRUE(feedback.WaitFor(LinkFeedback::Event::Down, 2));
    const auto downs = feedback.Events(LinkFeedback::Event::Down);
    EXPECT_GE(downs[1].at - downs[0].at, std::chrono::milliseconds(450));
}

TEST_F(AutoReconnectSerialCommsTest, SetPortStopsThePortWhileAHandlerInADeliverySends)
{
    PtyPair& usb0 = AddPort("ttyUSB0", true);
    CreateLink(101);
    ASSERT_TRUE(feedback.WaitFor(LinkFeedback::Event::Up, 1));
    std::atomic<bool> inDelivery{false};
    std::atomic<bool> sent{false};
    boost::signals2::scoped_connection pausing = link->ConnectRx([&](Bytes&) {
        // Only the first delivery pauses; later deliveries return at once.
        if (inDelivery.exchange(true))
            return;
        // SetPort has the link's mutex once it has marked the link down; the send then needs
        // that mutex while SetPort stops this very worker.
        Eventually([&] { return !link->IsConnected(); });
        link->Send(readOneRegister);
        sent = true;
    });
    // One byte from the far end triggers a delivery on the port's worker.
    ASSERT_TRUE(usb0.Write({0x42}));
    ASSERT_TRUE(Eventually([&] { return inDelivery.load(); }));
    // SetPort runs on its own thread, so a deadlock shows up as a failed join instead of a hung
    // test.
    boost::thread setter([&] { link->SetPort(102); });
    JoinOrEndTheProgram(setter, "SetPort while a handler sends");
    // The handler's Send completed, so SetPort did not leave it blocked on the mutex.
    EXPECT_TRUE(sent);
    EXPECT_EQ(102, link->GetPort());
}

TEST_F(AutoReconnectSerialCommsTest, SetPortStopsThePortWhileItsWorkerReportsAnError)
{
    PtyPair& usb0 = AddPort("ttyUSB0", true);
    GatedFeedback gated;
    std::unique_ptr<AutoReconnectSerialComms> gatedLink(
        new AutoReconnectSerialComms(&gated, 115200, 101, tree.Roots()));
    // The timer thread now reports the open port and holds the link's mutex.
    ASSERT_TRUE(gated.WaitUntilHeld());
    std::atomic<long> workerId{0};
    // Records the kernel id of the port's worker thread, which runs the deliveries.
    boost::signals2::scoped_connection who = gatedLink->ConnectRx([&](Bytes&) { workerId = ThisThreadId(); });
    ASSERT_TRUE(usb0.Write({0x42}));
    ASSERT_TRUE(Eventually([&] { return workerId != 0; }));

    // First SetPort waits for the mutex, then the worker's error report does.
    std::atomic<long> setterId{0};
    boost::thread setter([&] {
        setterId = ThisThreadId();
        gatedLink->SetPort(102);
    });
    // The setter is parked on a futex, waiting for the link's mutex that the gated report holds.
    ASSERT_TRUE(Eventually([&] { return setterId != 0 && BlockedOnALock(setterId); }));
    // Closing the master makes the worker hit a read error and try to report it.
    usb0.CloseMaster();
    ASSERT_TRUE(Eventually([&] { return BlockedOnALock(workerId); }));
    // SetPort gets the mutex first and stops the worker that waits for it.
    gated.Open();
    JoinOrEndTheProgram(setter, "SetPort while the port's worker reports its error");
    EXPECT_EQ(102, gatedLink->GetPort());
    // Destroyed before the check, so any report made during shutdown is included.
    gatedLink.reset();
    EXPECT_TRUE(gated.Events(LinkFeedback::Event::Irrecoverable).empty());
}
