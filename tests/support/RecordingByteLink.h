#pragma once

#include "comms/serial/ICommsInterface.h"

#include <boost/shared_ptr.hpp>
#include <boost/signals2/connection.hpp>
#include <chrono>
#include <cstddef>
#include <functional>
#include <vector>

// Stands between a datalink and a slave: records every frame sent, counts the bytes each way, and
// swallows the frames a filter picks, as a card that does not answer them. Safe to destroy while
// the slave is still delivering.
class RecordingByteLink : public ICommsInterface {
public:
    using Bytes = std::vector<unsigned char>;
    using Filter = std::function<bool(const Bytes& frame)>;

    explicit RecordingByteLink(ICommsInterface& slave);
    ~RecordingByteLink() override;

    void Send(const Bytes& bytes) override;
    boost::signals2::connection ConnectRx(const slot_type& handler) override;

    // Frames for which the filter returns true are recorded but never reach the slave.
    void SwallowWhen(Filter filter);
    void SwallowAll()
    {
        SwallowWhen([](const Bytes&) { return true; });
    }
    void SwallowNone() { SwallowWhen(Filter()); }

    std::vector<Bytes> Frames() const;
    std::size_t FrameCount() const;
    std::size_t BytesSent() const;
    std::size_t BytesReceived() const;
    void ResetCounts();
    bool WaitForFrames(std::size_t count, std::chrono::milliseconds timeout) const;

private:
    struct Core;
    ICommsInterface& slave;
    boost::shared_ptr<Core> core;
    boost::signals2::scoped_connection slaveConnection;
};

// Function code and register address of a request frame (0 for a frame too short to hold one).
unsigned FrameFunction(const RecordingByteLink::Bytes& frame);
unsigned FrameAddress(const RecordingByteLink::Bytes& frame);
// The maker's command number of a function-100 frame, else -1.
int FrameHlwCommand(const RecordingByteLink::Bytes& frame);
