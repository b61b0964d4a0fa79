#pragma once

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <chrono>
#include <cstddef>
#include <vector>

// Collects received bytes from any thread and lets a test wait for them.
class ByteCollector {
public:
    using Bytes = std::vector<unsigned char>;

    void Append(const Bytes& bytes);
    // True once at least count bytes have arrived.
    bool WaitForCount(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    Bytes Received() const;
    std::size_t Deliveries() const;

private:
    mutable boost::mutex mutex;
    mutable boost::condition_variable changed;
    Bytes bytes;
    std::size_t deliveries = 0;
};
