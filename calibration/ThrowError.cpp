/*
 * Wraps the message in std::runtime_error, which callers catch as std::exception.
 */
#include "calibration/ThrowError.h"

#include <stdexcept>

void ThrowError(const std::string& message)
{
    throw std::runtime_error(message);
}
