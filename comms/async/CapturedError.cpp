#include "comms/async/CapturedError.h"

#include <boost/exception/exception.hpp>

boost::exception_ptr CaptureCurrentError()
{
    try {
        throw;
    } catch (const boost::exception&) {
        return boost::current_exception();
    } catch (const std::exception& e) {
        return boost::copy_exception(std::runtime_error(e.what()));
    } catch (...) {
        return boost::copy_exception(boost::unknown_exception());
    }
}
