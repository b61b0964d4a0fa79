#pragma once

#include "platform/SerialDeviceRoots.h"
#include "platform/SysfsSerialPort.h"

#include <string>
#include <vector>

// Lists the serial ports present under the roots, ordered by COM number: the ttyS, ttyUSB and
// ttyACM entries of class/tty that have a device behind them and a node in the device
// directory. A ttyS entry with no UART (its "type" reads 0) and any port that is an active
// system console are left out.
class SysfsSerialPortLister {
public:
    explicit SysfsSerialPortLister(SerialDeviceRoots roots) : roots(std::move(roots)) {}

    // Throws SystemCallError when the class directory exists but cannot be read.
    std::vector<SysfsSerialPort> List() const;

private:
    std::vector<std::string> ActiveConsoles() const;
    bool HasNoUart(const std::string& classDir) const;
    void FindUsbAncestor(const std::string& classDir, SysfsSerialPort& port) const;

    SerialDeviceRoots roots;
};
