#pragma once

#include "comms/serial/ICommsInterface.h"

#include <boost/exception_ptr.hpp>
#include <boost/function.hpp>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/signals2/connection.hpp>
#include <boost/thread/future.hpp>
#include <boost/weak_ptr.hpp>
#include <cstddef>
#include <cstdint>
#include <vector>

// The Modbus RTU master over one byte link, shared by several owners. Requests are sent one at a
// time in the order queued; each is matched with its reply frame, which must answer that very
// request, or, after 500 ms of silence, failed together with every request queued behind it. A
// reply counts by when its bytes came: those that came after the deadline are too late for it,
// however soon the datalink gets to them, and those that came before are taken however late.
// Nothing is ever resent. After a timeout, or a reply that answers another request, incoming
// bytes are discarded and the next request waits for the line to fall quiet, so that a late
// reply is never taken for the next one's. So does a request sent while received bytes are still
// on their way into the datalink: those came before it and answer nothing of it.
// The link must outlive the datalink; every request scope using it must go before it.
class ModbusMasterDatalink {
public:
    static constexpr unsigned ReplyTimeoutMs = 500;
    // A reply that keeps passing its CRC by chance while still incomplete restarts the reply
    // timeout, but one request never waits longer than this in all.
    static constexpr unsigned MaxReplyWaitMs = 2 * ReplyTimeoutMs;
    // Quiet time before the next request once the line is out of step: swallows a reply that is
    // late by up to one more reply timeout.
    static constexpr unsigned QuietLineGuardMs = ReplyTimeoutMs;
    // A line that never falls quiet holds the next request no longer than this.
    static constexpr unsigned MaxQuietLineWaitMs = 2 * ReplyTimeoutMs;
    static constexpr std::size_t MaxDataBytes = 252;
    static constexpr std::size_t MaxFrameBytes = MaxDataBytes + 4;

    struct Request {
        std::vector<unsigned char> message;
        boost::function<void(const std::vector<unsigned char>& payload, boost::exception_ptr error)> completion;
        bool abandoned = false;
    };
    using RequestHandle = boost::weak_ptr<Request>;

    explicit ModbusMasterDatalink(ICommsInterface* comms);
    ModbusMasterDatalink(const ModbusMasterDatalink&) = delete;
    ModbusMasterDatalink& operator=(const ModbusMasterDatalink&) = delete;
    ~ModbusMasterDatalink();

    // Queues one request and returns its future at once; *handle then refers to the request.
    // Throws "Message data length too long" (nothing queued) and any error of the link's Send.
    template <typename T>
    boost::future<T> QueueRequest(std::uint8_t function, const std::vector<unsigned char>& data,
                                  boost::function<T(const std::vector<unsigned char>&)> parser, RequestHandle* handle)
    {
        auto promise = boost::make_shared<boost::promise<T>>();
        auto request = boost::make_shared<Request>();
        BuildMessage(request->message, function, data);
        request->completion = [promise, parser](const std::vector<unsigned char>& payload, boost::exception_ptr error) {
            HandleReply(*promise, parser, payload, error);
        };
        boost::future<T> future = promise->get_future();
        Enqueue(request, handle);
        return future;
    }

    // The reply timeout of the requests sent from now on, and with it their bound in all (twice
    // as long). The program always keeps ReplyTimeoutMs: tests whose card is simulated in the same
    // process give it longer, so that a reply held up by a loaded machine is not taken for silence.
    void SetReplyTimeoutMs(unsigned ms);

    // Withdraws one request of an owner that goes away: a waiting one is dropped unsent, the one
    // in flight is abandoned (its reply or timeout is still awaited, then discarded).
    void CancelRequest(const RequestHandle& handle);

    // Node, function, data and CRC (low byte first). Plain throw of Modbus::Error for over 252 bytes.
    void BuildMessage(std::vector<unsigned char>& out, std::uint8_t function,
                      const std::vector<unsigned char>& data) const;

    // For the end of the program after an unexpected error: from then on no datalink of the
    // process sends anything; new requests are refused and queued ones fail unsent. Any thread.
    static void HaltAllTraffic();
    static bool TrafficHalted();

    // Deliveries of received bytes that have reached the datalink and wait for its lock; lets a
    // test line a delivery up with a send.
    std::size_t DeliveriesWaiting() const;

    // At least 4 bytes and the last two are the CRC of the rest.
    static bool IsCompleteFrame(const std::vector<unsigned char>& rx);

private:
    class Core;

    template <typename T>
    static void HandleReply(boost::promise<T>& promise,
                            const boost::function<T(const std::vector<unsigned char>&)>& parser,
                            const std::vector<unsigned char>& payload, const boost::exception_ptr& error)
    {
        if (error)
            promise.set_exception(error);
        else
            promise.set_value(parser(payload));
    }

    static void HandleReply(boost::promise<void>& promise,
                            const boost::function<void(const std::vector<unsigned char>&)>& parser,
                            const std::vector<unsigned char>& payload, const boost::exception_ptr& error)
    {
        if (error) {
            promise.set_exception(error);
        } else {
            parser(payload);
            promise.set_value();
        }
    }

    void Enqueue(const boost::shared_ptr<Request>& request, RequestHandle* handle);

    const std::uint8_t node = 1;
    // The state lives in a shared core that a running delivery keeps alive until it returns, so
    // destroying the datalink never pulls it from under the link's thread.
    boost::shared_ptr<Core> core;
    boost::signals2::scoped_connection rxConnection;
};
