#pragma once

#include <cerrno>
#include <string>

// A present port that this user may not open: the open was refused for want of permission
// (EACCES or EPERM), not because the port is busy or locked by another program.
struct DeniedSerialPort {
    int portNumber = 0; // n of COMn
    std::string devicePath; // the device node that was opened
    int errorNumber = 0; // EACCES or EPERM

    static bool IsPermissionError(int errorNumber) { return errorNumber == EACCES || errorNumber == EPERM; }

    bool operator==(const DeniedSerialPort& other) const
    {
        return portNumber == other.portNumber && devicePath == other.devicePath && errorNumber == other.errorNumber;
    }
};
