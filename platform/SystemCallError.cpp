/*
 * The message is built once, as in "open() failed (error-code 13)", while ErrorNumber keeps the
 * bare errno.
 */
#include "platform/SystemCallError.h"

SystemCallError::SystemCallError(const std::string& operation, int errorNumber)
    : std::runtime_error(operation + Suffix(errorNumber)), errorNumber(errorNumber)
{
}

std::string SystemCallError::Suffix(int errorNumber)
{
    // std::to_string is locale-independent for integers.
    return " (error-code " + std::to_string(errorNumber) + ")";
}
