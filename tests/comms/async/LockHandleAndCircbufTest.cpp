/*
 * Tests two helpers. CLockHandle is a recursive lock that counts its depth and names the owner
 * thread in the CError texts it throws; its Guard and BriefUnlock scopes are covered too. Circbuf
 * is a fixed-capacity byte ring. Lock misuse is checked by the exact message: Detail rebuilds the
 * message's suffix, and ErrorOf turns a thrown CError into its text. Cross-thread cases go through
 * OnOtherThread, which allows five seconds for the join, so a thread stuck on the lock fails the
 * test instead of hanging it.
 */
#include "comms/async/CLockHandle.h"
#include "comms/async/Circbuf.h"

#include <boost/thread/future.hpp>
#include <boost/thread/thread.hpp>
#include <gtest/gtest.h>
#include <numeric>
#include <string>
#include <vector>

namespace {

const auto Generous = boost::chrono::seconds(5);

// Reads CurrentThreadId when called, so it must run on the thread that makes the failing call.
// That is why the tests build expectedDetail inside OnOtherThread.
std::string Detail(std::uint32_t owner, std::uint32_t count)
{
    return " (CurrentThread = " + std::to_string(CLockHandle::CurrentThreadId()) +
        ", OwnerThread = " + std::to_string(owner) + ", RefCount = " + std::to_string(count) + ").";
}

template <typename Body>
std::string ErrorOf(Body body)
{
    try {
        body();
    } catch (const CLockHandle::CError& error) {
        return error.what();
    }
    // No expected message equals this text, so a call that did not throw fails the comparison with
    // readable output.
    return "no error";
}

// Runs body on another thread and waits for it.
template <typename Body>
void OnOtherThread(Body body)
{
    boost::thread other(body);
    // A failed ASSERT here only ends this helper, but the failure is still recorded against the
    // calling test.
    ASSERT_TRUE(other.try_join_for(Generous));
}

} // namespace

TEST(CLockHandleTest, CountsRecursionAndReportsUnlockWithoutHold)
{
    CLockHandle lock;
    lock.Lock();
    lock.Lock();
    EXPECT_EQ(2u, lock.RefCount());
    lock.Unlock();
    lock.Unlock();
    EXPECT_EQ(0u, lock.RefCount());
    // A free lock reports owner 0 and count 0, so the message ends with Detail(0, 0).
    EXPECT_EQ("Cannot unlock lock-handle as refcount <= 0" + Detail(0, 0), ErrorOf([&] { lock.Unlock(); }));

    // Free again: another thread can take it.
    bool taken = false;
    OnOtherThread([&] {
        CLockHandle::Guard guard(lock);
        taken = true;
    });
    EXPECT_TRUE(taken);
}

TEST(CLockHandleTest, UnlockByAnotherThreadFailsAndChangesNothing)
{
    CLockHandle lock;
    lock.Lock();
    const std::uint32_t owner = CLockHandle::CurrentThreadId();
    std::string error;
    std::string expectedDetail;
    OnOtherThread([&] {
        expectedDetail = Detail(owner, 1);
        error = ErrorOf([&] { lock.Unlock(); });
    });
    // The refused unlock leaves owner and depth untouched, so the owner can still release its one
    // level.
    EXPECT_EQ("Cannot unlock lock-handle as not locked by calling thread" + expectedDetail, error);
    EXPECT_TRUE(lock.IsOwnedByCurrentThread());
    EXPECT_EQ(1u, lock.RefCount());
    lock.Unlock();
}

TEST(CLockHandleTest, BriefUnlockLetsAnotherThreadInAndRestoresTheDepth)
{
    CLockHandle lock;
    lock.Lock();
    lock.Lock();
    lock.Lock();
    {
        // BriefUnlock drops all three levels at once, which lets another thread's Guard take the
        // lock and release it.
        CLockHandle::BriefUnlock unlocked(lock);
        EXPECT_EQ(0u, lock.RefCount());
        bool taken = false;
        OnOtherThread([&] {
            CLockHandle::Guard guard(lock);
            taken = true;
        });
        EXPECT_TRUE(taken);
        // Brings back the whole saved depth of 3, not just one level.
        unlocked.LockAndRestore();
        EXPECT_EQ(3u, lock.RefCount());
        unlocked.LockAndRestore(); // restoring twice is harmless
        EXPECT_EQ(3u, lock.RefCount());
    }
    EXPECT_EQ(3u, lock.RefCount()); // the destructor did not lock again
    EXPECT_TRUE(lock.IsOwnedByCurrentThread());
    {
        CLockHandle::BriefUnlock unlocked(lock); // restored by the destructor alone
    }
    EXPECT_EQ(3u, lock.RefCount());
    for (int i = 0; i < 3; ++i)
        lock.Unlock();
}

TEST(CLockHandleTest, BriefUnlockByNonOwnerFailsAndChangesNothing)
{
    CLockHandle lock;
    lock.Lock();
    const std::uint32_t owner = CLockHandle::CurrentThreadId();
    std::string error;
    std::string expectedDetail;
    OnOtherThread([&] {
        expectedDetail = Detail(owner, 1);
        error = ErrorOf([&] { CLockHandle::BriefUnlock unlocked(lock); });
    });
    EXPECT_EQ("Cannot brief-unlock since lock is not owned by calling thread." + expectedDetail, error);
    EXPECT_EQ(1u, lock.RefCount());
    lock.Unlock();
}

TEST(CLockHandleTest, LockAndRestoreReportsAHoldLeakedMeanwhile)
{
    CLockHandle lock;
    lock.Lock();
    lock.Lock();
    std::string error;
    {
        CLockHandle::BriefUnlock unlocked(lock);
        lock.Lock(); // leaked while briefly unlocked
        // The lock was taken once more while it was briefly free, so re-locking finds an extra
        // level. A find result of 0 means the error text begins with this message.
        error = ErrorOf([&] { unlocked.LockAndRestore(); });
    } // and the destructor throws nothing
    EXPECT_EQ(0u, error.find("LockAndRestore has gone crazy - the ref count != 1 after re-locking."));
    // Releases whatever depth the failed restore left, so the lock ends free.
    while (lock.RefCount() > 0)
        lock.Unlock();
}

TEST(CircbufTest, WrapsAroundInOrder)
{
    Circbuf buffer(1024);
    std::vector<unsigned char> bytes(1000);
    // Capacity 1024 with 1000 bytes per round. The second round starts at offset 1000, writes 24
    // bytes up to the end and 976 from the start, and must still pop in order.
    for (int round = 0; round < 2; ++round) { // the second round wraps at the end
        // Start values 0 and 7 make the two rounds differ. iota wraps past 255 in an unsigned
        // char.
        std::iota(bytes.begin(), bytes.end(), static_cast<unsigned char>(round * 7));
        buffer.Push(1000, bytes.data());
        EXPECT_EQ(1000, buffer.Count());
        for (unsigned char expected : bytes)
            ASSERT_EQ(expected, buffer.Pop());
        EXPECT_EQ(0, buffer.Count());
    }
}

TEST(CircbufTest, RefusesWhatDoesNotFitAndEmptyPop)
{
    Circbuf buffer(1024);
    std::vector<unsigned char> bytes(1025, 0x5A);
    buffer.Push(1000, bytes.data());
    try {
        // 1000 held plus 25 is 1025, one over capacity. The push fails as a whole and writes
        // nothing, so the count stays 1000.
        buffer.Push(25, bytes.data());
        FAIL() << "no error";
    } catch (const Circbuf::Error& error) {
        EXPECT_STREQ("no room", error.what());
    }
    EXPECT_EQ(1000, buffer.Count());
    buffer.Push(24, bytes.data()); // exactly full
    EXPECT_EQ(1024, buffer.Count());
    for (int i = 0; i < 1024; ++i)
        buffer.Pop();
    try {
        buffer.Pop();
        FAIL() << "no error";
    } catch (const Circbuf::Error& error) {
        EXPECT_STREQ("no data to return", error.what());
    }
}
