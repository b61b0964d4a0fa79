#pragma once

#include "platform/SerialDeviceRoots.h"
#include "platform/UniqueFd.h"

#include <string>

// One open serial device: opened non-blocking for exclusive use, then configured raw.
// The exclusive mode of a SerialDevice is always one it set itself; closing drops that mode, so
// that the next open of the port succeeds. Whoever takes the descriptor over and writes through
// it calls PrepareToClose before closing it.
class SerialDevice {
public:
    // Refused (SystemCallError EBUSY) when the UUCP lock file "LCK..<name>" in lockDir names a
    // live process, or when the port is already exclusive (TIOCGEXCL, which also holds for
    // root); then O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, flock(LOCK_EX | LOCK_NB) and
    // TIOCEXCL, so a port open elsewhere, in this process too and even as root, is refused.
    // Throws SystemCallError with the failing call's errno.
    static SerialDevice OpenExclusive(const std::string& path,
                                      const std::string& lockDir = SerialDeviceRoots().lockRoot);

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

    // Hands the descriptor over; the caller calls PrepareToClose before closing it.
    UniqueFd Release() { return std::move(fd); }
    // Discards the output still queued in the driver, so that closing cannot wait for it to
    // drain (up to the port's closing wait), and drops the exclusive mode set by OpenExclusive.
    static void PrepareToClose(int fd);

    // True when the port's UUCP lock file in lockDir names a live process; an unreadable
    // lock file counts as held.
    static bool IsLockedByLiveProcess(const std::string& path, const std::string& lockDir);

private:
    explicit SerialDevice(UniqueFd fd) : fd(std::move(fd)) {}

    UniqueFd fd;
};
