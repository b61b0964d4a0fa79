#pragma once

#include <boost/signals2/signal.hpp>
#include <vector>

// A byte link: the serial port, the card link, a simulated slave or a test fake.
//
// Received bytes reach the handlers in arrival order, in chunks of any size, on a thread of the
// link and never inside Send. All handlers of one delivery see the same vector; one that clears it
// hides the bytes from those after it. The link holds none of its own locks while it delivers, so
// a handler may call Send on the same link.
class ICommsInterface {
public:
    using RxSignal = boost::signals2::signal<void(std::vector<unsigned char>&)>;
    using slot_type = RxSignal::slot_type;

    virtual void Send(const std::vector<unsigned char>& bytes) = 0;
    virtual boost::signals2::connection ConnectRx(const slot_type& handler) = 0;
    virtual ~ICommsInterface() = default;
};
