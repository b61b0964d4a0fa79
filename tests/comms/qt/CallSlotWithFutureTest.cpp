/*
 * Tests how ThenCallSlot and CallSlotWithFuture pass a boost future to a named slot of a QObject
 * through the Qt event loop once the future finishes on another thread. Each test builds a
 * FutureSlotReceiver, a FutureThen runner and a promise, then attaches the promise's future.
 * FulfilOnWorker then settles or drops the promise on a worker thread, and QTest::qWaitFor pumps
 * events until the receiver has recorded a result. The receiver's results list and its
 * allOnOwnThread flag are what each test checks afterwards. The cases cover plain completion,
 * typed errors, string-vector payloads, abandoned promises and a runner destroyed before the
 * result exists.
 */
#include "comms/qt/CallSlotWithFuture.h"

#include "comms/modbus/ModbusError.h"
#include "tests/comms/qt/FutureSlotReceiver.h"

#include <QCoreApplication>
#include <QMetaType>
#include <QtCore/qtestsupport_core.h>
#include <boost/bind/bind.hpp>
#include <boost/chrono.hpp>
#include <boost/thread/thread.hpp>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Upper bound for each event-loop wait, so a test fails instead of hanging when nothing is
// delivered.
constexpr int WaitLimitMs = 5000;

// Fulfils (or drops) a promise on a worker thread of its own, as the card layer does.
template <typename T>
void FulfilOnWorker(boost::promise<T> promise, std::function<void(boost::promise<T>&)> fulfil)
{
    // The move-only promise is moved onto the heap and shared, so the worker's lambda captures
    // only copyable values.
    auto shared = std::make_shared<boost::promise<T>>(std::move(promise));
    boost::thread worker([shared, fulfil]() { fulfil(*shared); });
    // Joining means the promise has been settled before the function returns. When fulfil left the
    // promise untouched, it is destroyed unfulfilled on return, and the future becomes ready with
    // a broken-promise error.
    worker.join();
}

// One row of the void-delivery table: a trace name, how the promise is settled, and the single
// line the slot is expected to record.
struct VoidCase {
    const char* name;
    std::function<void(boost::promise<void>&)> fulfil;
    const char* expected;
};

TEST(CallSlotWithFutureTest, DeliversFinishedWorkToTheNamedSlotOnItsThread)
{
    const VoidCase cases[] = {
        {"value", [](boost::promise<void>& p) { p.set_value(); }, "void: done"},
        {"typed error",
         [](boost::promise<void>& p) {
             // boost::throw_exception lets boost::current_exception capture the error with its own
             // type, so the slot's get() rethrows a TimeoutError that its own catch clause can
             // recognise.
             try {
                 boost::throw_exception(Modbus::TimeoutError("No reply from node"));
             } catch (...) {
                 p.set_exception(boost::current_exception());
             }
         },
         "void: TimeoutError No reply from node"},
    };
    // Every row gets a fresh receiver, runner and promise, so no result or continuation carries
    // over into the next row.
    for (const VoidCase& c : cases) {
        SCOPED_TRACE(c.name);
        FutureSlotReceiver receiver;
        FutureThen runner;
        boost::promise<void> promise;
        boost::future<void> future = promise.get_future();
        ThenCallSlot<void>(runner, future, &receiver, "HandleSnapshotGathered");
        // ThenCallSlot takes the future over, which leaves the caller's handle invalid.
        EXPECT_FALSE(future.valid());
        FulfilOnWorker<void>(std::move(promise), c.fulfil);
        // qWaitFor processes events while it waits, and that is what lets the posted slot call run
        // on this thread.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !receiver.results.empty(); }, WaitLimitMs));
        EXPECT_EQ(receiver.results, std::vector<std::string>{c.expected});
        // The slot ran on the receiver's thread, not on the worker that fulfilled the promise.
        EXPECT_TRUE(receiver.allOnOwnThread);
    }
}

TEST(CallSlotWithFutureTest, DeliversStringVectorsUnderTheirBlankedAlias)
{
    FutureSlotReceiver receiver;
    FutureThen runner;
    boost::promise<std::vector<std::string>> promise;
    boost::future<std::vector<std::string>> future = promise.get_future();
    // Same path as the void case, but for a vector payload delivered to the second slot.
    ThenCallSlot<std::vector<std::string>>(runner, future, &receiver, "HandleParamValuesGathered");
    FulfilOnWorker<std::vector<std::string>>(std::move(promise), [](auto& p) { p.set_value({"1.50", "On"}); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !receiver.results.empty(); }, WaitLimitMs));
    EXPECT_EQ(receiver.results, std::vector<std::string>{"strings: 1.50 On"});
    EXPECT_TRUE(receiver.allOnOwnThread);

    // The slots find their argument by the alias names, which name the very same type. The void
    // alias is registered here, as its first delivery would, so that this test needs no other.
    EXPECT_FALSE(FutureSlotDetail::RegisteredSlotTypeName<void>().isEmpty());
    // The queued call matches the slot only if this spaced alias text resolves to the same
    // metatype as the type itself.
    EXPECT_EQ(QMetaType::fromName("FuturePtr< std::vector<std::string> >::type"),
              (QMetaType::fromType<FuturePtr<std::vector<std::string>>::type>()));
    EXPECT_EQ(QMetaType::fromName("FuturePtr<void>::type"), QMetaType::fromType<FuturePtr<void>::type>());
}

TEST(CallSlotWithFutureTest, AbandonedWorkNeverReachesTheSlot)
{
    FutureSlotReceiver receiver;
    {
        // The continuation itself ends without delivering once the producer has gone.
        FutureThen runner;
        boost::promise<void> promise;
        boost::future<void> first = promise.get_future();
        // The fulfil step does nothing, so the promise goes out of scope unfulfilled when
        // FulfilOnWorker returns.
        FulfilOnWorker<void>(std::move(promise), [](boost::promise<void>&) {});
        // Binding the receiver and slot name leaves the future as the only argument, which is the
        // form Then takes.
        boost::function<void(boost::future<void>&)> deliver =
            boost::bind(&CallSlotWithFuture<void>, boost::placeholders::_1, static_cast<QObject*>(&receiver),
                        "HandleSnapshotGathered");
        boost::future<void> continuation = runner.Then<void, void>(first, deliver);
        // The continuation still finishes within five seconds, even though it had nothing to
        // deliver.
        ASSERT_EQ(continuation.wait_for(boost::chrono::seconds(5)), boost::future_status::ready);
        // It reports the missing value by throwing from get() rather than by calling the slot.
        EXPECT_THROW(continuation.get(), std::exception);
    }
    {
        // Through ThenCallSlot, beside a delivery that does arrive.
        FutureThen runner;
        boost::promise<void> abandoned;
        boost::future<void> lost = abandoned.get_future();
        ThenCallSlot<void>(runner, lost, &receiver, "HandleSnapshotGathered");
        FulfilOnWorker<void>(std::move(abandoned), [](boost::promise<void>&) {});
        // This future is already finished, so it delivers "void: done" and gives qWaitFor
        // something to wait for.
        boost::future<void> done = MakeReadyFuture();
        ThenCallSlot<void>(runner, done, &receiver, "HandleSnapshotGathered");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !receiver.results.empty(); }, WaitLimitMs));
    }
    // Flushes any call still posted, so a late delivery from the abandoned future would appear in
    // results before the check.
    QCoreApplication::sendPostedEvents();
    // Exactly one line, from the ready future; the abandoned one added nothing.
    EXPECT_EQ(receiver.results, std::vector<std::string>{"void: done"});
}

TEST(CallSlotWithFutureTest, DestroyingTheRunnerWhileWaitingDeliversNothing)
{
    FutureSlotReceiver receiver;
    boost::promise<void> promise;
    {
        FutureThen runner;
        boost::future<void> future = promise.get_future();
        // The continuation is left waiting on an unfulfilled future when the runner's scope ends.
        ThenCallSlot<void>(runner, future, &receiver, "HandleSnapshotGathered");
    } // interrupts and joins the waiting continuation
    // Fulfilled only after the runner is gone, so no continuation should still be waiting for it.
    promise.set_value();
    // Any call posted by a surviving continuation would run here and show up in results.
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(receiver.results.empty());
}

} // namespace
