#pragma once

#include "comms/async/IoServiceThread.h"

#include <boost/asio/deadline_timer.hpp>
#include <boost/function.hpp>
#include <boost/system/error_code.hpp>
#include <memory>

// A restartable one-shot timer whose handler runs on the timer's own thread. Starting again
// cancels the pending wait, whose handler still runs with the operation-aborted status.
// Start, SetWaitHandler, StartWithHandler and the destructor must not run concurrently: owners
// call them under their own mutex. The destructor must not run on the timer's thread, nor while
// holding a lock that a handler of this timer may wait for.
class AsyncTimer {
public:
    using WaitHandler = boost::function<void(const boost::system::error_code&)>;

    AsyncTimer();
    AsyncTimer(const AsyncTimer&) = delete;
    AsyncTimer& operator=(const AsyncTimer&) = delete;
    ~AsyncTimer();

    void SetWaitHandler(const WaitHandler& handler);
    void Start(unsigned ms);

    // The functor runs only when the wait expires; a cancelled wait runs nothing.
    template <typename Functor>
    void StartWithHandler(const Functor& functor, unsigned ms)
    {
        SetWaitHandler([functor](const boost::system::error_code& status) { InvokeIfNoError(functor, status); });
        Start(ms);
    }

    template <typename Functor>
    static void InvokeIfNoError(const Functor& functor, const boost::system::error_code& status)
    {
        if (!status)
            functor();
    }

    // Cancels the pending wait, if any; its handler runs with the operation-aborted status.
    void Cancel();

private:
    WaitHandler waitHandler;
    std::unique_ptr<IoServiceThread> serviceThread;
    boost::asio::io_context& ioService;
    std::unique_ptr<boost::asio::deadline_timer> timer;
};
