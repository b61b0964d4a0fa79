#pragma once

#include "comms/async/AsyncTimer.h"
#include "comms/serial/ICommsInterface.h"

#include <cstdint>
#include <vector>

// A software Modbus RTU slave at node 1. Send handles a request frame on the caller's thread and
// the reply reaches the handlers on the simulator's own timer thread, as if from a port.
class ModbusSimulator : public ICommsInterface {
public:
    ModbusSimulator() = default;
    ~ModbusSimulator() override;

    void Send(const std::vector<unsigned char>& frame) override;
    boost::signals2::connection ConnectRx(const slot_type& handler) override;

protected:
    // Returns 0 with the reply's data part (after the function code) in replyData, or a Modbus
    // exception code.
    virtual unsigned char HandleRequest(unsigned char functionCode, const std::vector<unsigned char>& data,
                                        std::vector<unsigned char>& replyData) = 0;

private:
    void Deliver(std::vector<unsigned char> frame);

    const std::uint8_t node = 1;
    RxSignal received;
    AsyncTimer replyTimer;
};
