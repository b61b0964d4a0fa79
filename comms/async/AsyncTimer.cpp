/*
 * Runs a deadline timer on a private IoServiceThread; Start needs a handler set first and cancels
 * any pending wait before arming the next.
 */
#include "comms/async/AsyncTimer.h"

#include <cstdint>
#include <stdexcept>

AsyncTimer::AsyncTimer()
    : serviceThread(std::make_unique<IoServiceThread>()),
      ioService(serviceThread->Service()),
      timer(std::make_unique<boost::asio::deadline_timer>(ioService))
{
}

AsyncTimer::~AsyncTimer()
{
    timer.reset(); // a pending wait completes with operation-aborted
    serviceThread.reset(); // runs what is still queued, then joins
    waitHandler.clear();
}

void AsyncTimer::Cancel()
{
    // The error-code overload keeps Cancel from throwing.
    boost::system::error_code ignored;
    timer->cancel(ignored);
}

void AsyncTimer::SetWaitHandler(const WaitHandler& handler)
{
    Cancel();
    waitHandler = handler;
}

void AsyncTimer::Start(unsigned ms)
{
    if (!waitHandler)
        throw std::runtime_error("WaitHandler not set");
    Cancel();
    // The value is widened before multiplying, so large ms values do not wrap in unsigned
    // arithmetic.
    timer->expires_from_now(boost::posix_time::microseconds(static_cast<std::int64_t>(ms) * 1000));
    timer->async_wait(waitHandler);
}
