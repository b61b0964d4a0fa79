/*
 * Sorts the exception in flight by kind so that another thread can raise it again.
 */
#include "comms/async/CapturedError.h"

#include <boost/exception/exception.hpp>
#include <boost/exception_ptr.hpp>

boost::exception_ptr CaptureCurrentError()
{
    try {
        // Rethrows the exception being handled; with none being handled, this calls
        // std::terminate.
        throw;
    } catch (const boost::exception&) {
        return boost::current_exception();
    } catch (const boost::exception_detail::clone_base&) {
        // Rethrown from a stored exception_ptr (boost::copy_exception): an exact copy exists.
        return boost::current_exception();
    } catch (const std::exception& e) {
        // Only the message survives: a std::out_of_range becomes a std::runtime_error with the
        // same what().
        return boost::copy_exception(std::runtime_error(e.what()));
    } catch (...) {
        return boost::copy_exception(boost::unknown_exception());
    }
}
