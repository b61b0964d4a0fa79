#include "calibration/WatchdogRestoreGuard.h"

#include "calibration/CalibReporter.h"
#include "calibration/ThrowError.h"
#include "card/KorvanelCommsCommon.h"
#include "comms/modbus/ModbusError.h"

#include <boost/chrono/system_clocks.hpp>
#include <boost/thread/thread.hpp>

namespace {

constexpr unsigned char BusyExceptionCode = 6;

bool IsBusyReply(const Modbus::Error& error)
{
    return error.kind == Modbus::Error::KindExceptionReply && error.exceptionCode == BusyExceptionCode;
}

} // namespace

void RestoreWatchdog(KorvanelCommsCommon& outputCard, unsigned short savedDelay)
{
    outputCard.SetWatchdogDelayUntilBusOff(savedDelay).get();
}

void RestoreWatchdogWaitingOutBusy(KorvanelCommsCommon& outputCard, unsigned short savedDelay,
                                   const CalibTimings& timings)
{
    using Clock = boost::chrono::steady_clock;
    const Clock::time_point giveUp = Clock::now() + boost::chrono::milliseconds(timings.busyLimitMs);
    for (;;) {
        try {
            RestoreWatchdog(outputCard, savedDelay);
            return;
        } catch (const Modbus::Error& error) {
            if (!IsBusyReply(error) || Clock::now() >= giveUp)
                throw;
        }
        boost::this_thread::sleep_for(boost::chrono::milliseconds(timings.busyRetryPauseMs));
    }
}

WatchdogRestoreGuard::WatchdogRestoreGuard(KorvanelCommsCommon& outputCard, unsigned short savedDelay,
                                           CalibReporter& reporter, const CalibTimings& timings)
    : outputCard(outputCard), savedDelay(savedDelay), reporter(reporter), timings(timings)
{
}

WatchdogRestoreGuard::~WatchdogRestoreGuard()
{
    if (armed)
        RestoreAfterError();
}

void WatchdogRestoreGuard::Restore()
{
    try {
        RestoreWatchdogWaitingOutBusy(outputCard, savedDelay, timings);
    } catch (const std::exception& error) {
        ThrowError(FailureText(savedDelay, error.what()));
    }
    armed = false;
}

std::string WatchdogRestoreGuard::RestoreAfterError()
{
    if (!armed)
        return std::string();
    boost::this_thread::disable_interruption restoring;
    std::string failure;
    try {
        RestoreWatchdogWaitingOutBusy(outputCard, savedDelay, timings);
        armed = false;
        return std::string();
    } catch (const std::exception& error) {
        failure = FailureText(savedDelay, error.what());
    } catch (...) {
        failure = FailureText(savedDelay, "unknown error");
    }
    try {
        reporter.PostLogLine(failure);
    } catch (...) {
        // the failure still reaches the run's error
    }
    return failure;
}

std::string WatchdogRestoreGuard::FailureText(unsigned short savedDelay, const std::string& error)
{
    return "the watchdog delay could not be put back to " + std::to_string(savedDelay) + " s: " + error;
}
