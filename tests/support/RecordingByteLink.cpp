/*
 * Records and counts the traffic between a datalink and a slave, keeping all state in a Core
 * shared by the link and the slave's Rx handler. Send records and counts every frame under the
 * mutex, wakes WaitForFrames, and forwards the frame unless the swallow filter returns true.
 * Replies from the slave are counted and then re-emitted to the handlers connected through
 * ConnectRx.
 */
#include "tests/support/RecordingByteLink.h"

#include <boost/make_shared.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

struct RecordingByteLink::Core {
    mutable boost::mutex mutex;
    mutable boost::condition_variable changed;
    std::vector<Bytes> frames;
    std::size_t bytesSent = 0;
    std::size_t bytesReceived = 0;
    Filter swallow;
    RxSignal received;
};

RecordingByteLink::RecordingByteLink(ICommsInterface& slave) : slave(slave), core(boost::make_shared<Core>())
{
    boost::shared_ptr<Core> shared = core;
    // The handler captures its own shared_ptr to Core, not this, so a reply that arrives after the
    // link is destroyed still finds live counters and signal.
    slaveConnection = slave.ConnectRx([shared](std::vector<unsigned char>& bytes) {
        {
            boost::lock_guard<boost::mutex> lock(shared->mutex);
            shared->bytesReceived += bytes.size();
        }
        // Emitted after the lock is released, so a handler may call the getters without
        // deadlocking on the mutex.
        shared->received(bytes);
    });
}

RecordingByteLink::~RecordingByteLink() = default;

void RecordingByteLink::Send(const Bytes& bytes)
{
    bool forward = true;
    {
        boost::lock_guard<boost::mutex> lock(core->mutex);
        core->frames.push_back(bytes);
        core->bytesSent += bytes.size();
        // An empty filter forwards everything. The filter runs under the mutex, so it must not
        // call this link's getters.
        forward = !core->swallow || !core->swallow(bytes);
    }
    core->changed.notify_all();
    if (forward)
        slave.Send(bytes);
}

boost::signals2::connection RecordingByteLink::ConnectRx(const slot_type& handler)
{
    return core->received.connect(handler);
}

void RecordingByteLink::SwallowWhen(Filter filter)
{
    boost::lock_guard<boost::mutex> lock(core->mutex);
    core->swallow = std::move(filter);
}

std::vector<RecordingByteLink::Bytes> RecordingByteLink::Frames() const
{
    boost::lock_guard<boost::mutex> lock(core->mutex);
    return core->frames;
}

std::size_t RecordingByteLink::FrameCount() const
{
    boost::lock_guard<boost::mutex> lock(core->mutex);
    return core->frames.size();
}

std::size_t RecordingByteLink::BytesSent() const
{
    boost::lock_guard<boost::mutex> lock(core->mutex);
    return core->bytesSent;
}

std::size_t RecordingByteLink::BytesReceived() const
{
    boost::lock_guard<boost::mutex> lock(core->mutex);
    return core->bytesReceived;
}

void RecordingByteLink::ResetCounts()
{
    boost::lock_guard<boost::mutex> lock(core->mutex);
    // Clears the recorded frames as well as both counts.
    core->frames.clear();
    core->bytesSent = 0;
    core->bytesReceived = 0;
}

bool RecordingByteLink::WaitForFrames(std::size_t count, std::chrono::milliseconds timeout) const
{
    boost::unique_lock<boost::mutex> lock(core->mutex);
    // The predicate is checked first, so the call returns true at once if count frames are already
    // recorded.
    return core->changed.wait_for(lock, boost::chrono::milliseconds(timeout.count()),
                                  [&]() { return core->frames.size() >= count; });
}

unsigned FrameFunction(const RecordingByteLink::Bytes& frame)
{
    return frame.size() >= 2 ? frame[1] : 0;
}

unsigned FrameAddress(const RecordingByteLink::Bytes& frame)
{
    // Big-endian: bytes 0x03 0x8E give address 910.
    return frame.size() >= 4 ? static_cast<unsigned>(frame[2] << 8 | frame[3]) : 0;
}

int FrameHlwCommand(const RecordingByteLink::Bytes& frame)
{
    if (frame.size() < 5 || frame[1] != 100)
        return -1;
    // The command number follows the length byte at index 2.
    return frame[3] << 8 | frame[4];
}
