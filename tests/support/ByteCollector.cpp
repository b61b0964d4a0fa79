/*
 * Gathers bytes appended from any thread under one mutex, counting each Append call as one
 * delivery, and wakes waiters after the lock is released. WaitForCount blocks until the total
 * reaches the count or the timeout expires, and the getters return copies.
 */
#include "tests/support/ByteCollector.h"

#include <boost/chrono/duration.hpp>

void ByteCollector::Append(const Bytes& more)
{
    {
        boost::lock_guard<boost::mutex> lock(mutex);
        bytes.insert(bytes.end(), more.begin(), more.end());
        ++deliveries;
    }
    changed.notify_all();
}

bool ByteCollector::WaitForCount(std::size_t count, std::chrono::milliseconds timeout) const
{
    boost::unique_lock<boost::mutex> lock(mutex);
    return changed.wait_for(lock, boost::chrono::milliseconds(timeout.count()), [&] { return bytes.size() >= count; });
}

ByteCollector::Bytes ByteCollector::Received() const
{
    boost::lock_guard<boost::mutex> lock(mutex);
    return bytes;
}

std::size_t ByteCollector::Deliveries() const
{
    boost::lock_guard<boost::mutex> lock(mutex);
    return deliveries;
}
