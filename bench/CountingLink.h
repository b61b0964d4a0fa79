/*
 * Wraps another link and counts what passes through it: Send counts one request and its bytes
 * before passing them to the slave, and each reply from the slave is counted, then re-emitted to
 * the handlers connected here. The counts and the signal share one block that the slave's handler
 * also holds.
 */
#pragma once

#include "comms/serial/ICommsInterface.h"

#include <atomic>
#include <boost/signals2/connection.hpp>
#include <cstddef>
#include <memory>
#include <vector>

// Counts the frames and bytes between a datalink and the card behind it.
class CountingLink : public ICommsInterface {
public:
    explicit CountingLink(ICommsInterface& slave);

    void Send(const std::vector<unsigned char>& bytes) override;
    boost::signals2::connection ConnectRx(const slot_type& handler) override;

    void Reset();

    std::size_t Requests() const { return counts->requests; }
    std::size_t Sent() const { return counts->sent; }
    std::size_t Received() const { return counts->received; }

private:
    struct Counts {
        std::atomic<std::size_t> requests{0};
        std::atomic<std::size_t> sent{0};
        std::atomic<std::size_t> received{0};
        RxSignal signal;
    };
    ICommsInterface& slave;
    std::shared_ptr<Counts> counts;
    // When the link is destroyed, this disconnects from the slave so no further replies reach the
    // handler.
    boost::signals2::scoped_connection connection;
};
