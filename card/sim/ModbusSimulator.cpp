/*
 * Turns request frames into reply frames for HandleRequest: Send strips the address, function code
 * and two CRC bytes, builds the normal or exception reply with its CRC, and queues it on
 * replyTimer so handlers from ConnectRx get it through Deliver on the timer's thread.
 */
#include "card/sim/ModbusSimulator.h"

#include "comms/modbus/ModbusCrc16.h"

ModbusSimulator::~ModbusSimulator() = default;

void ModbusSimulator::Send(const std::vector<unsigned char>& frame)
{
    if (frame.size() < 4 || frame[0] != node)
        return;
    const unsigned char function = frame[1];
    const std::vector<unsigned char> data(frame.begin() + 2, frame.end() - 2);
    std::vector<unsigned char> replyData;
    const unsigned char code = HandleRequest(function, data, replyData);

    std::vector<unsigned char> reply{node};
    if (code == 0) {
        reply.push_back(function);
        reply.insert(reply.end(), replyData.begin(), replyData.end());
    } else {
        // Exception replies set the function's high bit: function 3 failing with code 3 answers 1,
        // 0x83, 3, then the CRC low byte and high byte.
        reply.push_back(static_cast<unsigned char>(function | 0x80));
        reply.push_back(code);
    }
    const std::uint16_t crc = ModbusCrc16(reply.data(), static_cast<std::uint16_t>(reply.size()));
    reply.push_back(static_cast<unsigned char>(crc & 0xFF));
    reply.push_back(static_cast<unsigned char>(crc >> 8));
    replyTimer.StartWithHandler([this, reply]() { Deliver(reply); }, 0);
}

boost::signals2::connection ModbusSimulator::ConnectRx(const slot_type& handler)
{
    return received.connect(handler);
}

void ModbusSimulator::Deliver(std::vector<unsigned char> frame)
{
    received(frame);
}
