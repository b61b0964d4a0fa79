#pragma once

#include <stdexcept>

namespace Korvanel {

// The card's firmware level is below what this program supports. Raise it with
// boost::throw_exception so that it keeps its type across threads.
class FirmwareTooOldError : public std::runtime_error {
public:
    FirmwareTooOldError() : std::runtime_error("firmware too old") {}
};

} // namespace Korvanel
