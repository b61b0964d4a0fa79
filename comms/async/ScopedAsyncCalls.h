#pragma once

#include "comms/async/CapturedError.h"

#include <boost/function.hpp>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/future.hpp>
#include <boost/thread/recursive_mutex.hpp>
#include <boost/thread/scoped_thread.hpp>
#include <boost/thread/thread.hpp>
#include <cstddef>
#include <list>

// Runs each call on a thread of its own and returns the future of its result. The destructor
// interrupts and joins, one after another in call order, every call still running, even on a
// thread with an interruption pending; an interrupted call stores nothing, so its future ends
// with boost::broken_promise.
class ScopedAsyncCalls {
public:
    // Stack of each call's thread. The default (the 8 MB process stack limit) lets only a few
    // exited threads' stacks stay cached, so every poll mapped fresh stacks and unmapped old ones,
    // each unmap flushing the TLBs of every core; a call body needs a small fraction of this.
    static constexpr std::size_t CallStackBytes = 1024 * 1024;

    // Attributes for a short-lived worker thread of the card layer.
    static boost::thread::attributes CallThreadAttributes()
    {
        boost::thread::attributes attributes;
        attributes.set_stack_size(CallStackBytes);
        return attributes;
    }

    ScopedAsyncCalls() = default;
    ScopedAsyncCalls(const ScopedAsyncCalls&) = delete;
    ScopedAsyncCalls& operator=(const ScopedAsyncCalls&) = delete;
    ~ScopedAsyncCalls();

    template <typename T>
    boost::future<T> Call(boost::function0<T> body)
    {
        auto promise = boost::make_shared<boost::promise<T>>();
        boost::future<T> future = promise->get_future();
        boost::lock_guard<boost::recursive_mutex> lock(mutex);
        // Started and listed under one lock, so the thread cannot unlist itself before it is listed.
        const boost::thread::attributes attributes = CallThreadAttributes();
        calls.emplace_back(boost::thread(attributes, [this, body, promise]() { Run<T>(body, promise); }));
        return future;
    }

private:
    using CallThread = boost::scoped_thread<boost::interrupt_and_join_if_joinable>;

    template <typename T>
    void Run(boost::function0<T> body, boost::shared_ptr<boost::promise<T>> promise)
    {
        try {
            Fulfil(body, *promise);
        } catch (const boost::thread_interrupted&) {
            return; // the destructor holds this thread's entry; the promise breaks when it goes
        } catch (...) {
            promise->set_exception(CaptureCurrentError());
        }
        RemoveCurrentThread();
    }

    template <typename T>
    static void Fulfil(boost::function0<T>& body, boost::promise<T>& promise)
    {
        promise.set_value(body());
    }

    static void Fulfil(boost::function0<void>& body, boost::promise<void>& promise)
    {
        body();
        promise.set_value();
    }

    void RemoveCurrentThread();

    boost::recursive_mutex mutex;
    std::list<CallThread> calls;
};
