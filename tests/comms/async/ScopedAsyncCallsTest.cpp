/*
 * Tests ScopedAsyncCalls. It runs each body passed to Call concurrently with the caller and hands
 * back a boost future of the result. Its destructor interrupts the bodies still running and joins
 * them. The cases cover returned values, how each kind of exception crosses threads, and broken
 * promises after destruction. They also cover a destructor that runs with an interruption already
 * pending, results that outlive the runner, a Call made from inside a body, and many short calls.
 * ReadyWithin bounds each wait at five seconds.
 */
#include "comms/async/ScopedAsyncCalls.h"

#include "comms/modbus/ModbusError.h"
#include "tests/support/CaughtError.h"

#include <atomic>
#include <boost/thread/barrier.hpp>
#include <boost/throw_exception.hpp>
#include <gtest/gtest.h>
#include <memory>

namespace {

const auto Limit = boost::chrono::seconds(5);

template <typename T>
bool ReadyWithin(boost::future<T>& f)
{
    return f.wait_for(Limit) == boost::future_status::ready;
}

TEST(ScopedAsyncCalls, ReturnsTheBodysValue)
{
    ScopedAsyncCalls calls;
    auto f = calls.Call<int>([]() { return 42; });
    ASSERT_TRUE(ReadyWithin(f));
    EXPECT_EQ(f.get(), 42);
    // get on a boost::future leaves it invalid, so a second get throws future_uninitialized.
    EXPECT_THROW(f.get(), boost::future_uninitialized);
}

TEST(ScopedAsyncCalls, ErrorsCrossThreadsByTheirRules)
{
    ScopedAsyncCalls calls;

    // boost::throw_exception lets the exception cross with its type, so the caller catches
    // TimeoutError with kind 1 and code 0.
    auto typed = calls.Call<void>([]() { boost::throw_exception(Modbus::TimeoutError("No reply from node")); });
    const auto timeout = CaughtError<Modbus::TimeoutError>([&]() { typed.get(); });
    ASSERT_TRUE(timeout);
    EXPECT_EQ(timeout->kind, 1u);
    EXPECT_EQ(timeout->exceptionCode, 0u);
    EXPECT_STREQ(timeout->what(), "No reply from node");

    auto exceptionReply = calls.Call<int>(
        []() -> int { boost::throw_exception(Modbus::Error("node returned an error: illegal data address", 2, 2)); });
    const auto reply = CaughtError<Modbus::Error>([&]() { exceptionReply.get(); });
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->kind, 2u);
    EXPECT_EQ(reply->exceptionCode, 2u);
    EXPECT_STREQ(reply->what(), "node returned an error: illegal data address");

    // Thrown plainly: the type is lost, the text is not.
    auto plain = calls.Call<void>([]() { throw Modbus::Error("Message data length too long", 0, 0); });
    EXPECT_EQ(PlainErrorText<Modbus::Error>([&]() { plain.get(); }), "Message data length too long");

    auto foreign = calls.Call<void>([]() { throw 7; });
    // An int carries no exception type that can be copied across, so the caller gets only
    // unknown_exception.
    EXPECT_THROW(foreign.get(), boost::unknown_exception);
}

TEST(ScopedAsyncCalls, DestroyingInterruptsWaitingBodiesAndBreaksTheirPromises)
{
    boost::promise<void> never;
    boost::shared_future<void> blocker = never.get_future().share();
    std::vector<boost::future<void>> futures;
    std::vector<int> interruptedOrder;
    boost::mutex orderMutex;
    {
        ScopedAsyncCalls calls;
        for (int i = 0; i < 3; ++i) {
            futures.push_back(calls.Call<void>([&, i]() {
                try {
                    // blocker's promise is never fulfilled, so only the destructor's interruption
                    // ends this wait. The catch records which body was interrupted and rethrows,
                    // so the body ends.
                    blocker.wait();
                } catch (const boost::thread_interrupted&) {
                    boost::lock_guard<boost::mutex> lock(orderMutex);
                    interruptedOrder.push_back(i);
                    throw;
                }
            }));
        }
    } // must return: every body is interrupted and joined
    // The three blocked bodies were interrupted in the order they were called.
    EXPECT_EQ(interruptedOrder, (std::vector<int>{0, 1, 2}));
    for (auto& f : futures) {
        ASSERT_TRUE(f.is_ready());
        // A body that ended by thread_interrupted set no result, so each future holds
        // broken_promise.
        EXPECT_THROW(f.get(), boost::broken_promise);
    }
}

// The owner's thread is asked to stop after its last wait and before it drops the runner, as a
// calibration run cancelled while it ends: the runner still joins a call that is finishing,
// instead of throwing out of its destructor, which would end the program. Run in a child
// process, so that such an end fails this test alone.
TEST(ScopedAsyncCalls, AnOwnerAskedToStopStillJoinsItsCalls)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto child = [] {
        std::atomic<bool> stopAsked{false};
        std::atomic<bool> joined{false};
        // owner.interrupt below leaves an interruption pending on this thread when the runner's
        // destructor runs. joined becomes true only if that destructor returns normally.
        boost::thread owner([&]() {
            {
                ScopedAsyncCalls calls;
                calls.Call<void>([&]() {
                    // Finishing: deaf to its interruption, and still running when the owner joins it.
                    boost::this_thread::disable_interruption finishing;
                    while (!stopAsked)
                        boost::this_thread::no_interruption_point::sleep_for(boost::chrono::milliseconds(1));
                    boost::this_thread::no_interruption_point::sleep_for(boost::chrono::milliseconds(300));
                });
                // Holds the body back until the parent's interrupt has arrived, so the
                // interruption is pending when the destructor starts.
                while (!boost::this_thread::interruption_requested())
                    boost::this_thread::no_interruption_point::sleep_for(boost::chrono::milliseconds(1));
                stopAsked = true;
            }
            joined = true;
        });
        owner.interrupt();
        owner.join();
        // _Exit skips static destructors and atexit handlers, so the exit code reports only
        // whether the owner got past the destructor.
        std::_Exit(joined ? 0 : 1);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

TEST(ScopedAsyncCalls, AFinishedResultSurvivesTheRunnersDestruction)
{
    boost::future<int> f;
    {
        ScopedAsyncCalls calls;
        f = calls.Call<int>([]() { return 5; });
        // The result is already stored before the runner goes, and it must still be readable
        // after.
        ASSERT_TRUE(ReadyWithin(f));
    }
    EXPECT_EQ(f.get(), 5);
}

TEST(ScopedAsyncCalls, ABodyMayCallOnItsOwnRunner)
{
    ScopedAsyncCalls calls;
    boost::promise<boost::future<int>> inner;
    // A Call made from inside a running body must not deadlock. The inner future is passed out
    // through a promise and read, as 9, after the outer body has returned.
    auto outer = calls.Call<void>([&]() { inner.set_value(calls.Call<int>([]() { return 9; })); });
    ASSERT_TRUE(ReadyWithin(outer));
    outer.get();
    auto innerFuture = inner.get_future().get();
    ASSERT_TRUE(ReadyWithin(innerFuture));
    EXPECT_EQ(innerFuture.get(), 9);
}

TEST(ScopedAsyncCalls, ManyShortCallsLeaveNothingBehind)
{
    ScopedAsyncCalls calls;
    std::vector<boost::future<int>> futures;
    // Fifty calls queued before any is read, then each future is read in order. The runner is
    // destroyed with only finished calls to join.
    for (int i = 0; i < 50; ++i)
        futures.push_back(calls.Call<int>([i]() { return i; }));
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(futures[i].get(), i);
}

} // namespace
