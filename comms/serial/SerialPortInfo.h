#pragma once

#include <string>

// One present COM port.
struct SerialPortInfo {
    int portNumber = 0; // n of COMn
    std::wstring devicePath; // the device node, which can be opened directly
    std::wstring friendlyName; // the description followed by " (COMn)"
    bool isUsb = false;
    std::wstring deviceDescription; // the USB product string, or "Communications Port"
};
