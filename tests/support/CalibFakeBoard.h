#pragma once

#include "platform/SerialDeviceRoots.h"
#include "tests/support/FakeSerialTree.h"
#include "tests/support/PtyPair.h"

#include <array>
#include <atomic>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

// A calibration board at the far end of a pseudo-terminal, reached as COM101 of a fake device
// tree (pass Roots() to the link): framed requests with their checksum, the command echo and
// status byte, ping, version, a 256-byte EEPROM and the routing it was last given. Replies are
// paced as on a 9600-baud line. A fault can be set for the next reply, or the board made silent.
class CalibFakeBoard {
public:
    using Bytes = std::vector<unsigned char>;

    static constexpr int Port = 101;
    static constexpr int BaudRate = 9600;
    static constexpr std::size_t EepromBytes = 256;
    static constexpr std::size_t MaxEepromReadBytes = 128;
    static constexpr unsigned NumInputs = 16;

    enum class Fault {
        None,
        DropByte, // the last byte of the payload goes missing on the line
        CorruptChecksum, // the checksum byte is off by one
        Nak, // status 1, the data sent all the same
        WrongEcho, // the reply echoes another command
        EmptyPayload, // a frame with N = 0
        RepeatedReply, // the reply sent twice, both in one burst
    };

    struct Routing {
        bool set = false;
        unsigned input = 0;
        unsigned pathCode = 0;
        unsigned refBits = 0;
    };

    CalibFakeBoard();
    CalibFakeBoard(const CalibFakeBoard&) = delete;
    CalibFakeBoard& operator=(const CalibFakeBoard&) = delete;
    ~CalibFakeBoard();

    const SerialDeviceRoots& Roots() const { return tree.Roots(); }

    void SetNextFault(Fault fault);
    void SetSilent(bool silent);
    // The reply data of the version command (1 byte, the version 1, by default).
    void SetVersionReply(Bytes data);
    Routing CurrentRouting() const;
    std::size_t RoutingCount() const;
    std::array<unsigned char, EepromBytes> Eeprom() const;
    // Every well-framed request received, as its bytes on the line.
    std::vector<Bytes> Requests() const;
    bool WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;
    // Bytes received and sent so far, and their time on the 9600-baud line.
    std::size_t BytesOnLine() const;
    double SecondsOnLine() const;

private:
    using Clock = std::chrono::steady_clock;

    void Serve();
    bool ReadFrame(Bytes& frame);
    Bytes Answer(const Bytes& payload);
    void SendPaced(const Bytes& frame, Clock::time_point requestSeen, std::size_t requestBytes);

    FakeSerialTree tree;
    PtyPair pty;
    mutable boost::mutex mutex;
    mutable boost::condition_variable changed;
    Fault nextFault = Fault::None;
    bool silent = false;
    Bytes versionReply{1};
    Routing routing;
    std::size_t routingCount = 0;
    std::size_t bytesOnLine = 0;
    std::array<unsigned char, EepromBytes> eeprom;
    std::vector<Bytes> requests;
    std::atomic<bool> stopping{false};
    std::thread server;
};
