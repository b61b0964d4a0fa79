#pragma once

// The line of one COM port; data bits are always 8.
struct SerialSettings {
    int portNumber = 0; // n of COMn
    int baudRate = 115200;
    int parity = 0; // 0 none, 1 odd, 2 even
    int stopBits = 1; // 1 or 2
};
