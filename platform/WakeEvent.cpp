/*
 * Signal adds one to the eventfd counter and Reset reads it back to zero. Both retry only on EINTR
 * and never block, since the descriptor is non-blocking.
 */
#include "platform/WakeEvent.h"

#include "platform/SystemCallError.h"

#include <cerrno>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

WakeEvent::WakeEvent() : fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
    if (!fd.IsValid())
        throw SystemCallError("eventfd() failed", errno);
}

void WakeEvent::Signal()
{
    const std::uint64_t one = 1;
    // EAGAIN means the counter is saturated, which still reads as signalled.
    while (::write(fd.Get(), &one, sizeof one) < 0 && errno == EINTR) {}
}

void WakeEvent::Reset()
{
    std::uint64_t value;
    while (::read(fd.Get(), &value, sizeof value) < 0 && errno == EINTR) {}
}
