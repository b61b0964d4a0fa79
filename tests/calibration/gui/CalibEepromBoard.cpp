/*
 * A fake calibration board serving a small framed protocol on a pseudo-terminal, which its own
 * fake serial tree exposes as ttyUSB0. The constructor starts a server thread that reads frames,
 * checks them and hands each payload to Answer; Answer and Contents share the 256-byte EEPROM
 * under one mutex. The destructor raises stopping and joins, so the thread ends within one read
 * timeout.
 */
#include "tests/calibration/gui/CalibEepromBoard.h"

#include <algorithm>
#include <chrono>

namespace {

constexpr std::size_t ReadBytes = 128;

// Two's-complement of the 8-bit sum, so payload plus checksum add to 0 mod 256: payload {1} gives
// 0xFF.
unsigned char Checksum(const std::vector<unsigned char>& payload)
{
    unsigned char sum = 0;
    for (unsigned char byte : payload)
        sum = static_cast<unsigned char>(sum + byte);
    return static_cast<unsigned char>(-sum);
}

} // namespace

CalibEepromBoard::CalibEepromBoard(AfterWrite afterWrite) : afterWrite(std::move(afterWrite))
{
    tree.SetDeviceTarget("ttyUSB0", pty.SlavePath());
    // A blank EEPROM reads as all 0xFF until written.
    eeprom.fill(0xFF);
    server = std::thread([this] { Serve(); });
}

CalibEepromBoard::~CalibEepromBoard()
{
    stopping = true;
    server.join();
}

CalibEepromBoard::Eeprom CalibEepromBoard::Contents() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return eeprom;
}

void CalibEepromBoard::Serve()
{
    while (!stopping) {
        // The short timeout lets the loop notice stopping about every 20 ms while the line is
        // idle.
        const Bytes length = pty.Read(1, std::chrono::milliseconds(20));
        if (length.empty())
            continue;
        // The length byte counts the payload only; one more byte is the checksum.
        const Bytes rest = pty.Read(length[0] + 1u, std::chrono::milliseconds(1000));
        if (rest.size() != length[0] + 1u)
            continue;
        const Bytes payload(rest.begin(), rest.end() - 1);
        // Short, corrupt or empty frames are dropped without any reply.
        if (Checksum(payload) != rest.back() || payload.empty())
            continue;
        const Bytes reply = Answer(payload);
        // Length, reply, checksum; sized at once (an insert into the one-byte frame trips a
        // false -Warray-bounds of GCC 12 at -O2).
        Bytes frame(reply.size() + 2);
        frame.front() = static_cast<unsigned char>(reply.size());
        std::copy(reply.begin(), reply.end(), frame.begin() + 1);
        frame.back() = Checksum(reply);
        pty.Write(frame);
    }
}

CalibEepromBoard::Bytes CalibEepromBoard::Answer(const Bytes& payload)
{
    std::lock_guard<std::mutex> lock(mutex);
    // Each reply echoes the command and a zero status byte.
    Bytes reply{payload[0], 0};
    switch (payload[0]) {
    case 1: // version
        reply.push_back(1);
        break;
    case 2: // EEPROM read
        // Reads start at payload[1], or 0 when absent, and stop at 128 bytes or the EEPROM's end:
        // a start of 200 returns 56 bytes.
        for (std::size_t a = payload.size() > 1 ? payload[1] : 0; a < eeprom.size() && reply.size() < 2 + ReadBytes;
             ++a)
            reply.push_back(eeprom[a]);
        break;
    case 3: { // EEPROM write
        const Eeprom before = eeprom;
        // Bytes past address 255 are dropped rather than wrapped.
        for (std::size_t k = 2; k < payload.size() && payload[1] + (k - 2) < eeprom.size(); ++k)
            eeprom[payload[1] + (k - 2)] = payload[k];
        // The hook runs under the lock, so it can alter the stored bytes before any read sees
        // them.
        if (afterWrite)
            afterWrite(eeprom, before);
        break;
    }
    default:
        break;
    }
    return reply;
}
