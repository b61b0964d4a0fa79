#pragma once

#include <stdexcept>

namespace Korvanel {

// The card's firmware level is above what this program supports. Raise it with
// boost::throw_exception so that it keeps its type across threads.
class FirmwareTooNewError : public std::runtime_error {
public:
    FirmwareTooNewError() : std::runtime_error("firmware too new") {}
};

} // namespace Korvanel
