/*
 * Maps the exception code from a node's error reply to text. Codes other than 1, 2, 3, 4 and 6,
 * including 5, get the generic message.
 */
#include "comms/modbus/ModbusError.h"

namespace Modbus {

std::string ExceptionCodeText(std::uint8_t code)
{
    switch (code) {
    case 1:
        return "illegal function";
    case 2:
        return "illegal data address";
    case 3:
        return "the value requested is not valid";
    case 4:
        return "device failure";
    case 6:
        return "device busy";
    default:
        return "unknown Modbus error";
    }
}

} // namespace Modbus
