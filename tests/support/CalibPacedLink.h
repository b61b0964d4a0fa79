#pragma once

#include "comms/serial/ICommsInterface.h"

#include <boost/shared_ptr.hpp>
#include <boost/signals2/connection.hpp>
#include <functional>
#include <vector>

// Stands between a datalink and a slave simulator and holds each reply back until the request
// and the reply would have crossed a serial line at the given baud rate (10 bits a byte). Can
// drop the reply to chosen requests after the slave handled them, as a reply lost on the line.
// Safe to destroy while the slave is still delivering.
class CalibPacedLink : public ICommsInterface {
public:
    using Bytes = std::vector<unsigned char>;
    using Filter = std::function<bool(const Bytes& request)>;

    CalibPacedLink(ICommsInterface& slave, int baudRate);
    ~CalibPacedLink() override;

    void Send(const Bytes& bytes) override;
    boost::signals2::connection ConnectRx(const slot_type& handler) override;

    // The reply to the next request for which the filter returns true is never delivered.
    void DropReplyOnce(Filter filter);
    // Bytes of the requests sent and the replies delivered so far, and their time on the line.
    std::size_t BytesOnLine() const;
    double SecondsOnLine() const;
    // How much later than their due time the replies were delivered, all together: the pacing's
    // own wake-up latency, which a benchmark should not count as the software's.
    double SecondsLate() const;

private:
    struct Core;
    ICommsInterface& slave;
    boost::shared_ptr<Core> core;
    boost::signals2::scoped_connection slaveConnection;
};
