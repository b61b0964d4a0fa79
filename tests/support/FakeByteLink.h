#pragma once

#include "comms/serial/ICommsInterface.h"

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>
#include <chrono>
#include <deque>
#include <functional>
#include <vector>

// A byte link for tests: records every frame sent and delivers scripted bytes on a thread of its
// own, never inside Send, as a port would. A responder, when set, answers each sent frame with
// chunks that are delivered one after another.
class FakeByteLink : public ICommsInterface {
public:
    using Bytes = std::vector<unsigned char>;
    using Responder = std::function<std::vector<Bytes>(const Bytes& frame)>;

    FakeByteLink();
    ~FakeByteLink() override;

    void Send(const Bytes& bytes) override;
    boost::signals2::connection ConnectRx(const slot_type& handler) override;

    void SetResponder(Responder responder);
    // Queues bytes for delivery on the link's thread.
    void Deliver(const Bytes& bytes);
    // Hands bytes to the handlers on the calling thread, as a second delivering thread would.
    void DeliverHere(Bytes bytes);

    std::vector<Bytes> SentFrames() const;
    std::size_t SentCount() const;
    // Waits until at least count frames were sent; false on timeout.
    bool WaitForSent(std::size_t count, std::chrono::milliseconds timeout) const;
    // Waits until every queued delivery has been handed to the handlers.
    bool WaitUntilDelivered(std::chrono::milliseconds timeout) const;

private:
    void DeliveryLoop();

    mutable boost::mutex mutex;
    mutable boost::condition_variable changed;
    Responder responder;
    std::vector<Bytes> sent;
    std::deque<Bytes> pending;
    bool delivering = false;
    bool stopping = false;
    RxSignal received;
    boost::thread deliveryThread;
};

// A frame with its CRC appended.
FakeByteLink::Bytes WithCrc(FakeByteLink::Bytes frame);
