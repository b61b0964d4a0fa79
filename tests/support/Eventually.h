#pragma once

#include <boost/chrono.hpp>
#include <boost/thread/thread.hpp>
#include <chrono>

// Polls a state that is reported only through accessors, until it holds or the timeout passes.
template <typename Predicate>
bool Eventually(Predicate predicate, std::chrono::milliseconds timeout = std::chrono::seconds(5))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        boost::this_thread::sleep_for(boost::chrono::milliseconds(5));
    }
    return true;
}
