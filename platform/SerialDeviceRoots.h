#pragma once

#include <string>

// Where the serial devices are looked for: the sysfs mount and the device directory.
// Tests point both at a fake tree so they never touch the machine's ports.
struct SerialDeviceRoots {
    std::string sysRoot = "/sys";
    std::string devRoot = "/dev";
};
