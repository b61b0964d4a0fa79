#pragma once

#include <boost/exception_ptr.hpp>
#include <exception>
#include <stdexcept>

// Captures the exception being handled for another thread. Errors raised through
// boost::throw_exception keep their type; any other std::exception keeps its text as a
// std::runtime_error (a sliced std::exception would lose it); anything else becomes
// boost::unknown_exception. Call only inside a catch block.
boost::exception_ptr CaptureCurrentError();
