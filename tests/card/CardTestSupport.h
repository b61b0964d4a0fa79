#pragma once

#include "card/FirmwareTooNewError.h"
#include "card/FirmwareTooOldError.h"
#include "comms/modbus/ModbusError.h"

#include <boost/thread/future.hpp>
#include <stdexcept>
#include <string>

// The future's result, waiting at most 30 s for it (a whole gather on a busy machine takes seconds).
template <typename T>
T Take(boost::future<T> future)
{
    if (future.wait_for(boost::chrono::seconds(30)) != boost::future_status::ready)
        throw std::logic_error("no result within 30 s");
    return future.get();
}

// What taking a future raised, as text naming the error's type: "ok", "too old: ...",
// "timeout: ...", "modbus kind K code C: ...", "broken promise" or "error: ...".
template <typename T>
std::string Outcome(boost::future<T>& future)
{
    if (future.wait_for(boost::chrono::seconds(30)) != boost::future_status::ready)
        return "still running";
    try {
        future.get();
        return "ok";
    } catch (const Korvanel::FirmwareTooOldError& e) {
        return std::string("too old: ") + e.what();
    } catch (const Korvanel::FirmwareTooNewError& e) {
        return std::string("too new: ") + e.what();
    } catch (const Modbus::TimeoutError& e) {
        return std::string("timeout: ") + e.what();
    } catch (const Modbus::Error& e) {
        return "modbus kind " + std::to_string(e.kind) + " code " + std::to_string(e.exceptionCode) + ": " + e.what();
    } catch (const boost::broken_promise&) {
        return "broken promise";
    } catch (const std::exception& e) {
        return std::string("error: ") + e.what();
    }
}
