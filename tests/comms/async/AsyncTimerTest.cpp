/*
 * Exercises AsyncTimer through what its handlers see. StatusLog records each status passed to the
 * wait handler and the thread it ran on, and the tests block on StatusLog::WaitFor instead of
 * sleeping. The cases establish several rules. Start needs a handler first. Expiry runs off the
 * caller's thread. A new Start aborts the pending wait with operation_aborted. Cancelled
 * StartWithHandler functors are dropped, not called. Destruction is prompt and has delivered the
 * aborted status by the time it returns. A handler may restart its own timer.
 */
#include "comms/async/AsyncTimer.h"

#include "tests/support/CaughtError.h"

#include <boost/asio/error.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <chrono>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Records the statuses a timer's handler saw, and on which thread.
class StatusLog {
public:
    // Called on the timer's thread. The notify happens under the lock, so a WaitFor that is
    // testing its predicate cannot miss the update.
    void Add(const boost::system::error_code& status)
    {
        boost::lock_guard<boost::mutex> lock(mutex);
        statuses.push_back(status);
        threads.push_back(boost::this_thread::get_id());
        changed.notify_all();
    }

    // Gives up after 5 s and returns false, so a timer that never fires fails the surrounding
    // ASSERT instead of hanging the run. The predicate also absorbs spurious wake-ups.
    bool WaitFor(std::size_t count)
    {
        boost::unique_lock<boost::mutex> lock(mutex);
        return changed.wait_for(lock, boost::chrono::seconds(5), [&]() { return statuses.size() >= count; });
    }

    // Hands back a copy taken under the lock, because the handler may still be appending from the
    // timer's thread.
    std::vector<boost::system::error_code> Statuses()
    {
        boost::lock_guard<boost::mutex> lock(mutex);
        return statuses;
    }

    std::vector<boost::thread::id> Threads()
    {
        boost::lock_guard<boost::mutex> lock(mutex);
        return threads;
    }

private:
    boost::mutex mutex;
    boost::condition_variable changed;
    std::vector<boost::system::error_code> statuses;
    std::vector<boost::thread::id> threads;
};

TEST(AsyncTimer, StartWithoutHandlerFails)
{
    AsyncTimer timer;
    EXPECT_EQ(ErrorText<std::exception>([&]() { timer.Start(0); }), "WaitHandler not set");
}

TEST(AsyncTimer, ExpiresOnItsOwnThread)
{
    StatusLog log;
    AsyncTimer timer;
    timer.SetWaitHandler([&](const boost::system::error_code& s) { log.Add(s); });
    timer.Start(0);
    ASSERT_TRUE(log.WaitFor(1));
    EXPECT_FALSE(log.Statuses()[0]);
    EXPECT_NE(log.Threads()[0], boost::this_thread::get_id());
}

TEST(AsyncTimer, RestartAbortsThePendingWait)
{
    StatusLog log;
    AsyncTimer timer;
    timer.SetWaitHandler([&](const boost::system::error_code& s) { log.Add(s); });
    timer.Start(10000);
    // The second Start replaces the 10 s wait. Both handler calls happen, so two entries are
    // awaited: operation_aborted first, then a plain expiry.
    timer.Start(0);
    ASSERT_TRUE(log.WaitFor(2));
    const auto statuses = log.Statuses();
    EXPECT_EQ(statuses[0], boost::asio::error::operation_aborted);
    EXPECT_FALSE(statuses[1]);
}

TEST(AsyncTimer, FunctorsRunNothingWhenCancelled)
{
    StatusLog log;
    int calls = 0;
    {
        AsyncTimer timer;
        timer.StartWithHandler([&]() { ++calls; }, 10000);
        timer.StartWithHandler([&]() { ++calls; }, 10000); // cancels the first
        timer.SetWaitHandler([&](const boost::system::error_code& s) { log.Add(s); }); // cancels the second
        timer.Start(10000);
        timer.StartWithHandler([&]() { ++calls; }, 10000);
    } // destruction cancels the last; the handlers have all run when it returns
    ASSERT_TRUE(log.WaitFor(1));
    EXPECT_EQ(log.Statuses()[0], boost::asio::error::operation_aborted);
    // Stays 0 because each functor replaced or cancelled is never invoked, not even with an error
    // status.
    EXPECT_EQ(calls, 0);
}

TEST(AsyncTimer, DestroyingAPendingTimerIsPromptAndRunsTheAbortedHandler)
{
    StatusLog log;
    const auto start = std::chrono::steady_clock::now();
    {
        AsyncTimer timer;
        timer.SetWaitHandler([&](const boost::system::error_code& s) { log.Add(s); });
        timer.Start(4294967295u); // about 49.7 days ahead: no overflow
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // Checked without WaitFor: the single aborted call must already have happened before the
    // destructor returned.
    ASSERT_EQ(log.Statuses().size(), 1u);
    EXPECT_EQ(log.Statuses()[0], boost::asio::error::operation_aborted);
}

TEST(AsyncTimer, AHandlerMayRestartItsOwnTimer)
{
    StatusLog log;
    AsyncTimer timer;
    boost::mutex ownerMutex; // owners restart under their own lock
    int remaining = 3;
    timer.SetWaitHandler([&](const boost::system::error_code& s) {
        boost::lock_guard<boost::mutex> lock(ownerMutex);
        // Restarts only on a plain expiry while runs remain. remaining goes 3 to 2 and 2 to 1 with
        // a restart each time, then 1 to 0 without one, so exactly three expiries are logged.
        if (!s && --remaining > 0)
            timer.Start(1);
        log.Add(s);
    });
    {
        // The first Start holds the same mutex the handler takes. A handler that fires at once
        // therefore waits until Start has returned, as it would for a real owner.
        boost::lock_guard<boost::mutex> lock(ownerMutex);
        timer.Start(1);
    }
    ASSERT_TRUE(log.WaitFor(3));
    boost::lock_guard<boost::mutex> lock(ownerMutex);
    EXPECT_EQ(remaining, 0);
}

} // namespace
