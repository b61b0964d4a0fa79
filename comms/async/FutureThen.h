#pragma once

#include "comms/async/FuturePtr.h"
#include "comms/async/ScopedAsyncCalls.h"

#include <boost/exception_ptr.hpp>
#include <boost/function.hpp>
#include <boost/make_shared.hpp>

// Makes a finished future's stored error ready to be raised again by the continuation's own
// get(). A broken promise (the producer went away) is raised at once instead: its result belongs
// to abandoned work and must not reach the continuation.
template <typename T>
void NormalizeFutureException(boost::future<T>& future)
{
    if (!future.valid() || !future.has_exception())
        return;
    try {
        future.get();
    } catch (const boost::broken_promise&) {
        throw;
    } catch (...) {
        boost::promise<T> promise;
        future = promise.get_future();
        promise.set_exception(CaptureCurrentError());
    }
}

// Chains functions of finished futures onto them, each on a worker thread of its own. Destroying
// it interrupts every continuation still waiting; none runs after its owner has gone.
class FutureThen {
public:
    template <typename T, typename U>
    boost::future<U> Then(boost::future<T>& first, boost::function<U(boost::future<T>&)> function)
    {
        typename FuturePtr<T>::type shared = boost::make_shared<boost::future<T>>(std::move(first));
        return calls.Call<U>([shared, function]() { return Continue<T, U>(shared, function); });
    }

private:
    template <typename T, typename U>
    static U Continue(typename FuturePtr<T>::type first, boost::function<U(boost::future<T>&)> function)
    {
        first->wait();
        NormalizeFutureException<T>(*first);
        return function(*first);
    }

    ScopedAsyncCalls calls;
};
