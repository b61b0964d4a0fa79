#pragma once

#include <string>

// The fixed mapping between COM numbers and kernel tty names:
// ttyS<k> is COM(k+1), ttyUSB<k> is COM(k+101), ttyACM<k> is COM(k+201).
class ComPortNames {
public:
    // 0 when the name is none of the three kinds.
    static int ComNumber(const std::string& deviceName);
    // Empty when the number names no device.
    static std::string DeviceName(int comNumber);
    // The highest COM number that names a device.
    static constexpr int HighestComNumber = 300;
};
