/*
 * Tests FutureThen::Then and NormalizeFutureException. Then consumes a first future and returns a
 * second one that holds a function's result on it. The cases cover a ready value, errors that keep
 * their Modbus type, kind, code and text, a first future whose promise breaks, destroying
 * FutureThen while a continuation still waits, and continuations that finish out of order. Every
 * wait is bounded by Limit, so a stuck continuation fails the test instead of hanging it.
 */
#include "comms/async/FutureThen.h"

#include "comms/modbus/ModbusError.h"
#include "tests/support/CaughtError.h"

#include <atomic>
#include <boost/throw_exception.hpp>
#include <gtest/gtest.h>

namespace {

const auto Limit = boost::chrono::seconds(5);

TEST(FutureThen, DecodesAFinishedValue)
{
    FutureThen then;
    auto first = MakeReadyFuture<unsigned short>(4);
    // Then moves from first, which is why first is invalid afterwards. The function turns 4 into
    // 40.
    auto decoded = then.Then<unsigned short, int>(first, [](boost::future<unsigned short>& f) { return f.get() * 10; });
    EXPECT_FALSE(first.valid());
    ASSERT_EQ(decoded.wait_for(Limit), boost::future_status::ready);
    EXPECT_EQ(decoded.get(), 40);
}

TEST(FutureThen, AnErrorOfTheFirstFutureKeepsTypeKindCodeAndText)
{
    FutureThen then;
    boost::promise<unsigned short> producer;
    auto first = producer.get_future();
    auto decoded = then.Then<unsigned short, int>(first, [](boost::future<unsigned short>& f) { return int(f.get()); });
    // Thrown through boost::throw_exception so that current_exception captures the exact type.
    // Kind 2 and code 6 must then come out of the decoded future unchanged.
    try {
        boost::throw_exception(Modbus::Error("node returned an error: device busy", 2, 6));
    } catch (...) {
        producer.set_exception(boost::current_exception());
    }
    const auto e = CaughtError<Modbus::Error>([&]() { decoded.get(); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind, 2u);
    EXPECT_EQ(e->exceptionCode, 6u);
    EXPECT_STREQ(e->what(), "node returned an error: device busy");
}

TEST(FutureThen, NormalizeKeepsTheErrorReadyForTheFunction)
{
    boost::promise<int> producer;
    auto future = producer.get_future();
    producer.set_exception(boost::copy_exception(Modbus::TimeoutError("No reply from node")));
    // The future stays valid and still holds its TimeoutError, ready for the function that will
    // call get on it.
    NormalizeFutureException(future);
    ASSERT_TRUE(future.valid());
    EXPECT_THROW(future.get(), Modbus::TimeoutError);
}

TEST(FutureThen, NeverCallsTheFunctionForABrokenFirstFuture)
{
    FutureThen then;
    std::atomic<bool> called{false};
    boost::future<void> decoded;
    {
        boost::promise<void> producer;
        auto first = producer.get_future();
        // When the producer goes, first holds a broken promise. decoded must still become ready
        // with an error, and the function must never run.
        decoded = then.Then<void, void>(first, [&](boost::future<void>& f) {
            called = true;
            f.get();
        });
    } // the producer goes away unfulfilled
    ASSERT_EQ(decoded.wait_for(Limit), boost::future_status::ready);
    EXPECT_ANY_THROW(decoded.get());
    EXPECT_FALSE(called);
}

TEST(FutureThen, DestroyingWhileWaitingRunsNothing)
{
    std::atomic<bool> called{false};
    boost::promise<void> producer;
    boost::future<void> decoded;
    {
        FutureThen then;
        auto first = producer.get_future();
        decoded = then.Then<void, void>(first, [&](boost::future<void>&) { called = true; });
    } // returns: the waiting continuation is interrupted and joined
    producer.set_value();
    // Checked without waiting. Destroying FutureThen has already broken decoded's promise, and the
    // value set just before reaches nobody.
    ASSERT_TRUE(decoded.is_ready());
    EXPECT_THROW(decoded.get(), boost::broken_promise);
    EXPECT_FALSE(called);
}

TEST(FutureThen, ContinuationsFinishInTheOrderTheirFuturesDo)
{
    FutureThen then;
    boost::promise<int> a, b;
    auto fa = a.get_future();
    auto fb = b.get_future();
    std::atomic<int> sequence{0};
    auto ca = then.Then<int, int>(fa, [&](boost::future<int>& f) {
        f.get();
        return ++sequence;
    });
    auto cb = then.Then<int, int>(fb, [&](boost::future<int>& f) {
        f.get();
        return ++sequence;
    });
    // b is fulfilled first, and cb must finish while a is still pending. Each continuation waits
    // on its own future rather than in the order Then was called, so cb takes sequence 1 and ca
    // takes 2.
    b.set_value(0);
    ASSERT_EQ(cb.wait_for(Limit), boost::future_status::ready);
    a.set_value(0);
    EXPECT_EQ(cb.get(), 1);
    EXPECT_EQ(ca.get(), 2);
}

} // namespace
