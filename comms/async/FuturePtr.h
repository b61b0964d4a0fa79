#pragma once

#include <boost/shared_ptr.hpp>
#include <boost/thread/future.hpp>

// The shared form of a one-shot future, for binding into a continuation or handing to a GUI slot.
// All copies share the one future; the first get() takes the result.
template <typename T>
struct FuturePtr {
    typedef boost::shared_ptr<boost::future<T>> type;
};

// A future that already holds its value.
template <typename T>
boost::future<T> MakeReadyFuture(T value)
{
    boost::promise<T> promise;
    promise.set_value(std::move(value));
    return promise.get_future();
}

inline boost::future<void> MakeReadyFuture()
{
    boost::promise<void> promise;
    promise.set_value();
    return promise.get_future();
}

// A future that already holds the error that is being handled or that is given.
template <typename T>
boost::future<T> MakeFailedFuture(boost::exception_ptr error)
{
    boost::promise<T> promise;
    promise.set_exception(error);
    return promise.get_future();
}
