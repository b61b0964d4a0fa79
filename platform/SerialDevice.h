#pragma once

#include "platform/UniqueFd.h"

#include <string>

// One open serial device: opened non-blocking for exclusive use, then configured raw.
// Closing drops the exclusive mode so that the next open of the port succeeds.
class SerialDevice {
public:
    // O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, then flock(LOCK_EX | LOCK_NB) and TIOCEXCL,
    // so a port open elsewhere, in this process too and even as root, is refused.
    // Throws SystemCallError with the failing call's errno.
    static SerialDevice OpenExclusive(const std::string& path);

    SerialDevice(SerialDevice&&) = default;
    SerialDevice& operator=(SerialDevice&&) = delete;
    ~SerialDevice();

    int Fd() const { return fd.Get(); }

    // Raw 8 data bits, parity 0 none / 1 odd / 2 even, 1 or 2 stop bits, CLOCAL | CREAD, no flow
    // control; the settings are read back and compared. Throws std::runtime_error or
    // SystemCallError on a bad value, a refused call or a read-back mismatch.
    void Configure(int baudRate, int parity, int stopBits);
    // Discards whatever is waiting in both directions.
    void Flush();
    // TIOCMBIS; a device without modem lines (ENOTTY, EINVAL: a pseudo-terminal) is accepted.
    void RaiseDtrAndRts();
    // The driver's line-break count; false when the driver keeps none. Throws SystemCallError.
    static bool ReadBreakCount(int fd, unsigned& count);

    // Hands the descriptor over; the caller calls ReleaseExclusive before closing it.
    UniqueFd Release() { return std::move(fd); }
    static void ReleaseExclusive(int fd);

private:
    explicit SerialDevice(UniqueFd fd) : fd(std::move(fd)) {}

    UniqueFd fd;
};
