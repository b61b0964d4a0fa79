#pragma once

#include "comms/serial/SimpleSerialComms.h"
#include "platform/SerialDeviceRoots.h"

#include <cstdint>
#include <vector>

// The program's side of the calibration board's protocol: framed requests and replies with an
// 8-bit checksum, the command echo and the status byte. Built on the caller's stack for one action
// (or one whole run) and used by that thread alone; destroying it closes the port. Every call
// blocks; each byte wait is an interruption point.
struct CalibBoardLink {
    using Bytes = std::vector<unsigned char>;

    static constexpr int BaudRate = 9600;
    static constexpr int ByteTimeoutMs = 1000;
    static constexpr std::size_t MaxPayloadBytes = 255;

    static constexpr std::uint8_t PingCommand = 0;
    static constexpr std::uint8_t GetVersionCommand = 1;
    static constexpr std::uint8_t ReadEepromCommand = 2;
    static constexpr std::uint8_t WriteEepromCommand = 3;
    static constexpr std::uint8_t SetRoutingCommand = 100;

    // Opens COMport at 9600 baud with 1000 ms per byte; NAK replies raise errors.
    explicit CalibBoardLink(int port, const SerialDeviceRoots& roots = SerialDeviceRoots());

    // Discards what is still queued, sends [N][payload][checksum] and reads the reply's payload
    // into reply.
    void Transact(const Bytes& request, Bytes& reply);
    // Returns the status byte; replyData receives the data after it, also on a NAK.
    std::uint8_t Command(std::uint8_t code, const Bytes* args = nullptr, Bytes* replyData = nullptr);
    std::uint8_t GetVersion();
    Bytes ReadEeprom(std::uint8_t address);
    void WriteEeprom(std::uint8_t address, const Bytes& data);
    void SetRouting(unsigned input, unsigned pathCode, unsigned refBits);

    bool throwOnNak = true;
    SimpleSerialComms comms;
};

// The value as a byte; "Val is too big to fit in a byte" above 255.
std::uint8_t CheckFitsInByte(std::uint32_t value);
// The board's path code of a calibrated path (0 voltage, 1 current, 2 lower and 3 upper resistance).
unsigned BoardPathCode(int path);
