#pragma once

#include "comms/serial/DeniedSerialPort.h"
#include "comms/serial/SerialPortInfo.h"
#include "platform/SerialDeviceRoots.h"

#include <string>
#include <vector>

// Fills ports with the present COM ports, ordered by COM number; with openTest only those that
// can be opened now (a port open elsewhere, in this program too, exclusive elsewhere or under a
// live UUCP lock file, is left out). Throws
// std::runtime_error "Failed to enumerate available serial ports: " and the cause; ports then
// holds what was gathered so far. A given denied is set to the ports that the open test left out
// because this user may not open them (none without the open test).
void EnumerateSerialPorts(std::vector<SerialPortInfo>& ports, bool openTest,
                          const SerialDeviceRoots& roots = SerialDeviceRoots(),
                          std::vector<DeniedSerialPort>* denied = nullptr);

// Throws std::runtime_error with the prefix and " (error-code N)" for the current errno.
[[noreturn]] void ThrowWithLastError(const std::string& prefix);
