#pragma once

#include <string>

// Where the serial devices are looked for: the sysfs mount, the device directory and the
// directory of the UUCP lock files ("LCK..<name>") that other programs leave for a port in use.
// Tests point all three at a fake tree so they never touch the machine's ports.
struct SerialDeviceRoots {
    std::string sysRoot = "/sys";
    std::string devRoot = "/dev";
    std::string lockRoot = "/run/lock";
};
