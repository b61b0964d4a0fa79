/*
 * Send records each frame and, under the lock, schedules the responder's chunks with a due time
 * and a running order number. One delivery thread, started in the constructor, waits for the
 * earliest chunk and raises the receive signal. The destructor sets stopping and joins that
 * thread.
 */
#include "tests/support/TimedByteLink.h"

#include <algorithm>

// deliveryThread is the last member, so every field is built before DeliveryLoop starts.
TimedByteLink::TimedByteLink(Responder responder)
    : responder(std::move(responder)), deliveryThread([this]() { DeliveryLoop(); })
{
}

TimedByteLink::~TimedByteLink()
{
    {
        boost::lock_guard<boost::mutex> lock(mutex);
        stopping = true;
    }
    changed.notify_all();
    deliveryThread.join();
}

void TimedByteLink::Send(const Bytes& bytes)
{
    const Clock::time_point now = Clock::now();
    boost::lock_guard<boost::mutex> lock(mutex);
    const std::size_t index = sent.size();
    sent.push_back(bytes);
    // The responder runs under the link's lock; calling Send or SentFrames from it would deadlock.
    for (TimedChunk& chunk : responder(index, bytes))
        schedule.push_back(
            {now + boost::chrono::milliseconds(chunk.after.count()), scheduledCount++, std::move(chunk.bytes)});
    changed.notify_all();
}

boost::signals2::connection TimedByteLink::ConnectRx(const slot_type& handler)
{
    return received.connect(handler);
}

std::vector<TimedByteLink::Bytes> TimedByteLink::SentFrames() const
{
    boost::lock_guard<boost::mutex> lock(mutex);
    return sent;
}

bool TimedByteLink::WaitUntilDelivered(std::chrono::milliseconds timeout) const
{
    boost::unique_lock<boost::mutex> lock(mutex);
    return changed.wait_for(lock, boost::chrono::milliseconds(timeout.count()),
                            [&]() { return schedule.empty() && !delivering; });
}

void TimedByteLink::DeliveryLoop()
{
    const auto earlier = [](const Scheduled& a, const Scheduled& b) {
        return a.due < b.due || (a.due == b.due && a.order < b.order);
    };
    boost::unique_lock<boost::mutex> lock(mutex);
    for (;;) {
        // Chunks still scheduled when stopping is set are never delivered.
        if (stopping)
            return;
        if (schedule.empty()) {
            changed.wait(lock);
            continue;
        }
        // Two chunks due at once with orders 3 and 4 go out as 3 then 4.
        const auto next = std::min_element(schedule.begin(), schedule.end(), earlier);
        if (Clock::now() < next->due) {
            changed.wait_until(lock, next->due); // a Send may schedule something sooner
            continue;
        }
        Bytes bytes = std::move(next->bytes);
        schedule.erase(next);
        // This keeps WaitUntilDelivered waiting until the handlers have returned.
        delivering = true;
        lock.unlock(); // handlers run without the link's lock, as on a real port
        received(bytes);
        lock.lock();
        delivering = false;
        changed.notify_all();
    }
}
