#pragma once

#include "comms/serial/ICommsInterface.h"

#include <boost/chrono.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>
#include <chrono>
#include <functional>
#include <vector>

// A byte link for tests whose answers keep time: a responder turns each sent frame into chunks,
// each delivered a given time after that Send on the link's own thread, as from a slow or
// misbehaving slave. Chunks go out in the order they fall due, whichever frame they answer.
class TimedByteLink : public ICommsInterface {
public:
    using Bytes = std::vector<unsigned char>;
    struct TimedChunk {
        std::chrono::milliseconds after; // from the Send of the frame it answers
        Bytes bytes;
    };
    // Called inside Send with the frame's number (from 0) and the frame.
    using Responder = std::function<std::vector<TimedChunk>(std::size_t index, const Bytes& frame)>;

    explicit TimedByteLink(Responder responder);
    TimedByteLink(const TimedByteLink&) = delete;
    TimedByteLink& operator=(const TimedByteLink&) = delete;
    ~TimedByteLink() override;

    void Send(const Bytes& bytes) override;
    boost::signals2::connection ConnectRx(const slot_type& handler) override;

    std::vector<Bytes> SentFrames() const;
    // Waits until every scheduled chunk has been handed to the handlers.
    bool WaitUntilDelivered(std::chrono::milliseconds timeout) const;

private:
    using Clock = boost::chrono::steady_clock;
    struct Scheduled {
        Clock::time_point due;
        std::size_t order; // keeps chunks due at the same time in the order scheduled
        Bytes bytes;
    };

    void DeliveryLoop();

    const Responder responder;
    mutable boost::mutex mutex;
    mutable boost::condition_variable changed;
    std::vector<Bytes> sent;
    std::vector<Scheduled> schedule;
    std::size_t scheduledCount = 0;
    bool delivering = false;
    bool stopping = false;
    RxSignal received;
    boost::thread deliveryThread;
};
