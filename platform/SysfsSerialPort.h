#pragma once

#include <string>

// One serial port found in sysfs.
struct SysfsSerialPort {
    std::string deviceName; // "ttyUSB0"
    int comNumber = 0; // from the device name, never from a string the device supplies
    std::string devicePath; // under the device root
    bool isUsb = false; // a USB device is among the port's ancestors
    std::string product; // the USB device's product string, UTF-8, empty when none
    std::string manufacturer; // the USB device's manufacturer string, UTF-8, empty when none
};
