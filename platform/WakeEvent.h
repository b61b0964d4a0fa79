#pragma once

#include "platform/UniqueFd.h"

// An eventfd that one thread signals to wake another thread waiting in poll().
class WakeEvent {
public:
    WakeEvent(); // throws SystemCallError
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    int Fd() const { return fd.Get(); }
    // Safe from any thread; never blocks.
    void Signal();
    // Back to not signalled.
    void Reset();

private:
    UniqueFd fd;
};
