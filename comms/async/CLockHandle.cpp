#include "comms/async/CLockHandle.h"

#include <unistd.h>

CLockHandle::CLockHandle() : section(new std::mutex)
{
}

CLockHandle::~CLockHandle() = default;

std::uint32_t CLockHandle::CurrentThreadId()
{
    // Kernel thread ids are never 0, which stands for "not owned".
    return static_cast<std::uint32_t>(::gettid());
}

void CLockHandle::Lock()
{
    const std::uint32_t self = CurrentThreadId();
    // Only this thread can have stored its own id, so the test needs no lock.
    if (ownerThreadId.load() != self) {
        section->lock();
        ownerThreadId.store(self);
    }
    refCount.fetch_add(1);
}

void CLockHandle::Unlock()
{
    if (refCount.load() == 0)
        Fail("Cannot unlock lock-handle as refcount <= 0");
    if (ownerThreadId.load() != CurrentThreadId())
        Fail("Cannot unlock lock-handle as not locked by calling thread");
    if (refCount.fetch_sub(1) == 1) {
        ownerThreadId.store(0);
        section->unlock();
    }
}

void CLockHandle::Fail(const std::string& text) const
{
    throw CError(text + " (CurrentThread = " + std::to_string(CurrentThreadId()) + ", OwnerThread = " +
                 std::to_string(ownerThreadId.load()) + ", RefCount = " + std::to_string(refCount.load()) + ").");
}

CLockHandle::BriefUnlock::BriefUnlock(CLockHandle& lock)
    : lock(lock), savedOwner(lock.ownerThreadId.load()), savedCount(lock.refCount.load())
{
    if (savedOwner != CurrentThreadId())
        lock.Fail("Cannot brief-unlock since lock is not owned by calling thread.");
    for (std::uint32_t i = 0; i < savedCount; ++i)
        lock.Unlock();
}

CLockHandle::BriefUnlock::~BriefUnlock()
{
    if (restored)
        return;
    // Never throw from here: take the hold back to at least its former depth.
    restored = true;
    lock.Lock();
    while (lock.refCount.load() < savedCount)
        lock.Lock();
}

void CLockHandle::BriefUnlock::LockAndRestore()
{
    if (restored)
        return;
    restored = true;
    lock.Lock();
    if (lock.refCount.load() != 1)
        lock.Fail("LockAndRestore has gone crazy - the ref count != 1 after re-locking.");
    while (lock.refCount.load() < savedCount)
        lock.Lock();
}
