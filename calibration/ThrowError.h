#pragma once

#include <string>

// Raises a std::runtime_error carrying message: for every error text the calibration builds at
// run time.
[[noreturn]] void ThrowError(const std::string& message);
