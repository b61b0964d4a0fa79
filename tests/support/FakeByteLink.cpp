/*
 * Implements the test byte link. Send records each frame under the mutex and, when a responder is
 * set, queues the responder's reply chunks. One delivery thread, started in the constructor, pops
 * queued chunks in order and fires the receive signal with the lock released. A single condition
 * variable serves the delivery thread, WaitForSent and WaitUntilDelivered, so each change to sent,
 * pending, delivering or stopping is followed by notify_all. Destruction sets stopping and joins
 * the thread, and any chunks still pending are dropped.
 */
#include "tests/support/FakeByteLink.h"

#include "comms/modbus/ModbusCrc16.h"

FakeByteLink::FakeByteLink() : deliveryThread([this]() { DeliveryLoop(); })
{
}

FakeByteLink::~FakeByteLink()
{
    {
        boost::lock_guard<boost::mutex> lock(mutex);
        stopping = true;
    }
    changed.notify_all();
    deliveryThread.join();
}

void FakeByteLink::Send(const Bytes& bytes)
{
    // The responder is copied under the lock and called outside it, so a responder may call
    // SetResponder or Deliver without blocking on the non-recursive mutex.
    Responder answer;
    {
        boost::lock_guard<boost::mutex> lock(mutex);
        sent.push_back(bytes);
        answer = responder;
    }
    changed.notify_all();
    // The reply goes through Deliver, so even an immediate answer reaches handlers on the delivery
    // thread and never inside Send.
    if (answer)
        for (const Bytes& chunk : answer(bytes))
            Deliver(chunk);
}

boost::signals2::connection FakeByteLink::ConnectRx(const slot_type& handler)
{
    return received.connect(handler);
}

void FakeByteLink::SetResponder(Responder r)
{
    boost::lock_guard<boost::mutex> lock(mutex);
    responder = std::move(r);
}

void FakeByteLink::Deliver(const Bytes& bytes)
{
    {
        boost::lock_guard<boost::mutex> lock(mutex);
        pending.push_back(bytes);
    }
    changed.notify_all();
}

// This bypasses the queue and the delivering flag, so WaitUntilDelivered neither sees nor waits
// for these bytes.
void FakeByteLink::DeliverHere(Bytes bytes)
{
    received(bytes);
}

std::vector<FakeByteLink::Bytes> FakeByteLink::SentFrames() const
{
    boost::lock_guard<boost::mutex> lock(mutex);
    return sent;
}

std::size_t FakeByteLink::SentCount() const
{
    boost::lock_guard<boost::mutex> lock(mutex);
    return sent.size();
}

bool FakeByteLink::WaitForSent(std::size_t count, std::chrono::milliseconds timeout) const
{
    boost::unique_lock<boost::mutex> lock(mutex);
    return changed.wait_for(lock, boost::chrono::milliseconds(timeout.count()), [&]() { return sent.size() >= count; });
}

bool FakeByteLink::WaitUntilDelivered(std::chrono::milliseconds timeout) const
{
    boost::unique_lock<boost::mutex> lock(mutex);
    // Both conditions are needed because the loop pops a chunk before running its handlers: an
    // empty queue alone would return while the last chunk is still being handled.
    return changed.wait_for(lock, boost::chrono::milliseconds(timeout.count()),
                            [&]() { return pending.empty() && !delivering; });
}

void FakeByteLink::DeliveryLoop()
{
    boost::unique_lock<boost::mutex> lock(mutex);
    for (;;) {
        changed.wait(lock, [&]() { return stopping || !pending.empty(); });
        if (stopping)
            return;
        Bytes bytes = std::move(pending.front());
        pending.pop_front();
        // Set before unlocking, so a waiter that wakes in between never sees an empty queue with
        // nothing marked as delivering.
        delivering = true;
        lock.unlock(); // handlers run without the link's lock, as on a real port
        received(bytes);
        lock.lock();
        delivering = false;
        changed.notify_all();
    }
}

FakeByteLink::Bytes WithCrc(FakeByteLink::Bytes frame)
{
    const std::uint16_t crc = ModbusCrc16(frame.data(), static_cast<std::uint16_t>(frame.size()));
    // The CRC is appended low byte first, so a CRC of 0x1234 appends 0x34 and then 0x12.
    frame.push_back(static_cast<unsigned char>(crc & 0xFF));
    frame.push_back(static_cast<unsigned char>(crc >> 8));
    return frame;
}
