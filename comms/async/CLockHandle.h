#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

// A recursive lock that knows its owner thread and depth, so that misuse is reported with the
// thread ids involved, and so that the owner can let go of it completely for a while.
class CLockHandle {
public:
    class CError : public std::runtime_error {
    public:
        explicit CError(const std::string& message) : std::runtime_error(message) {}
    };

    // Locks for its lifetime, also when an error passes through.
    class Guard {
    public:
        explicit Guard(CLockHandle& lock) : lock(lock) { lock.Lock(); }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() { lock.Unlock(); }

    private:
        CLockHandle& lock;
    };

    // Releases the caller's whole hold and takes it back to the same depth. The destructor
    // restores without ever throwing; restoring twice does nothing the second time.
    class BriefUnlock {
    public:
        explicit BriefUnlock(CLockHandle& lock);
        BriefUnlock(const BriefUnlock&) = delete;
        BriefUnlock& operator=(const BriefUnlock&) = delete;
        ~BriefUnlock();

        void LockAndRestore();

    private:
        CLockHandle& lock;
        std::uint32_t savedOwner;
        std::uint32_t savedCount;
        bool restored = false;
    };

    CLockHandle();
    CLockHandle(const CLockHandle&) = delete;
    CLockHandle& operator=(const CLockHandle&) = delete;
    ~CLockHandle();

    void Lock();
    void Unlock();

    bool IsOwnedByCurrentThread() const { return ownerThreadId.load() == CurrentThreadId(); }
    std::uint32_t RefCount() const { return refCount.load(); }

    static std::uint32_t CurrentThreadId();

private:
    [[noreturn]] void Fail(const std::string& text) const;

    std::unique_ptr<std::mutex> section;
    // Written only by the holder of section; atomic so that other threads may test them.
    std::atomic<std::uint32_t> ownerThreadId{0};
    std::atomic<std::uint32_t> refCount{0};
};
