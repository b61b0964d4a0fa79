#pragma once

#include "calibration/CalibTimings.h"

#include <string>

class CalibReporter;
class KorvanelCommsCommon;

// Writes the saved watchdog delay until bus-off back to the Output Card and waits for the write.
void RestoreWatchdog(KorvanelCommsCommon& outputCard, unsigned short savedDelay);
// The same, trying again while the card answers busy (exception code 6, as while it stores its
// calibration) for up to timings.busyLimitMs; any other error, or a card still busy then, passes on.
void RestoreWatchdogWaitingOutBusy(KorvanelCommsCommon& outputCard, unsigned short savedDelay,
                                   const CalibTimings& timings);

// Puts the Output Card's watchdog delay back whatever ends the run. Armed before the delay is set
// to 0 (so a lost reply to that write is covered too) and until a restore has succeeded. Left
// armed by an error or an interruption, its destructor restores with interruption disabled and
// posts a log line when that fails; it never throws.
class WatchdogRestoreGuard {
public:
    WatchdogRestoreGuard(KorvanelCommsCommon& outputCard, unsigned short savedDelay, CalibReporter& reporter,
                         const CalibTimings& timings);
    WatchdogRestoreGuard(const WatchdogRestoreGuard&) = delete;
    WatchdogRestoreGuard& operator=(const WatchdogRestoreGuard&) = delete;
    ~WatchdogRestoreGuard();

    // The normal-path restore; throws "the watchdog delay could not be put back to N s: ..." and
    // stays armed when it fails.
    void Restore();
    // For an error path: restores with interruption disabled; returns "" once restored, else the
    // failure (also posted as a log line). Never throws.
    std::string RestoreAfterError();
    bool Armed() const { return armed; }

    static std::string FailureText(unsigned short savedDelay, const std::string& error);

private:
    KorvanelCommsCommon& outputCard;
    unsigned short savedDelay;
    CalibReporter& reporter;
    CalibTimings timings;
    bool armed = true;
};
