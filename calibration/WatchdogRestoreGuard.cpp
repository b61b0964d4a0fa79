/*
 * Puts the Output Card's saved watchdog delay back, trying again only while the card replies busy.
 * The guard's armed flag makes one restore round happen on any way out of a run: Restore,
 * RestoreAfterError and the destructor each clear it, so once a round has finished or failed, no
 * other round starts. An interrupted Restore leaves the flag set for the destructor.
 */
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

void RestoreWatchdogWaitingOutBusy(KorvanelCommsCommon& outputCard, unsigned short savedDelay, unsigned retryPauseMs,
                                   std::optional<unsigned> limitMs)
{
    using Clock = boost::chrono::steady_clock;
    const boost::chrono::milliseconds pause(retryPauseMs);
    // Without a limit, giveUp is never used, because limitMs is tested before it in the rethrow
    // check.
    const Clock::time_point giveUp = Clock::now() + boost::chrono::milliseconds(limitMs.value_or(0));
    for (;;) {
        try {
            RestoreWatchdog(outputCard, savedDelay);
            return;
        } catch (const Modbus::Error& error) {
            // A busy reply is passed on once waiting one more pause would reach the limit. Example
            // with instant replies, a limit of 2000 and a pause of 500: tries run at 0, 500, 1000
            // and 1500, and after the last one now + pause reaches 2000.
            if (!IsBusyReply(error) || (limitMs && Clock::now() + pause >= giveUp))
                throw;
        }
        // An interruption point, except inside RestoreAfterError, where interruption is disabled.
        boost::this_thread::sleep_for(pause);
    }
}

WatchdogRestoreGuard::WatchdogRestoreGuard(KorvanelCommsCommon& outputCard, unsigned short savedDelay,
                                           CalibReporter& reporter, const CalibTimings& timings)
    : outputCard(outputCard), savedDelay(savedDelay), reporter(reporter), timings(timings)
{
}

WatchdogRestoreGuard::~WatchdogRestoreGuard()
{
    if (!armed)
        return;
    // Nothing else will tell of an interrupted run's failure.
    const std::string failure = RestoreAfterError();
    if (failure.empty())
        return;
    try {
        reporter.PostLogLine(failure);
    } catch (...) {
        // the window is gone: nothing more can be told
    }
}

void WatchdogRestoreGuard::Restore()
{
    try {
        RestoreWatchdogWaitingOutBusy(outputCard, savedDelay, timings.busyRetryPauseMs, std::nullopt);
    } catch (const std::exception& error) {
        // One round: the run's error says the delay is not back.
        armed = false;
        ThrowError(FailureText(savedDelay, error.what()));
    }
    armed = false;
}

std::string WatchdogRestoreGuard::RestoreAfterError()
{
    if (!armed)
        return std::string();
    // Disarmed before trying, so a destructor that follows never starts a second round, even when
    // this one fails.
    armed = false;
    boost::this_thread::disable_interruption restoring;
    try {
        RestoreWatchdogWaitingOutBusy(outputCard, savedDelay, timings.busyRetryPauseMs, timings.busyLimitMs);
        return std::string();
    } catch (const std::exception& error) {
        return FailureText(savedDelay, error.what());
    } catch (...) {
        return FailureText(savedDelay, "unknown error");
    }
}

std::string WatchdogRestoreGuard::FailureText(unsigned short savedDelay, const std::string& error)
{
    return "the watchdog delay could not be put back to " + std::to_string(savedDelay) + " s: " + error;
}
