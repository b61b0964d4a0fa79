#pragma once

#include "calibration/CalibTimings.h"

#include <optional>
#include <string>

class CalibReporter;
class KorvanelCommsCommon;

// Writes the saved watchdog delay until bus-off back to the Output Card and waits for the write.
void RestoreWatchdog(KorvanelCommsCommon& outputCard, unsigned short savedDelay);
// The same, trying again every retryPauseMs while the card answers busy (exception code 6, as
// while it stores its calibration). With a limit no try starts once limitMs have passed, so the
// whole takes at most the limit and one reply time; without one it waits as long as the card is
// busy. Any other error, or a card still busy at the limit, passes on.
void RestoreWatchdogWaitingOutBusy(KorvanelCommsCommon& outputCard, unsigned short savedDelay, unsigned retryPauseMs,
                                   std::optional<unsigned> limitMs);

// Puts the Output Card's watchdog delay back whatever ends the run. Armed before the delay is set
// to 0 (so a lost reply to that write is covered too). Each way out makes one round of tries:
// the normal-path Restore, RestoreAfterError on the error path, or, when the run is interrupted
// (a cancel, the window closed), the destructor, which restores with interruption disabled for
// at most timings.busyLimitMs and posts a log line when that fails; it never throws.
class WatchdogRestoreGuard {
public:
    WatchdogRestoreGuard(KorvanelCommsCommon& outputCard, unsigned short savedDelay, CalibReporter& reporter,
                         const CalibTimings& timings);
    WatchdogRestoreGuard(const WatchdogRestoreGuard&) = delete;
    WatchdogRestoreGuard& operator=(const WatchdogRestoreGuard&) = delete;
    ~WatchdogRestoreGuard();

    // The normal-path restore: waits out the card's busy time after the store however long it
    // lasts, interruptibly (an interruption leaves the guard armed). Any other failure throws
    // "the watchdog delay could not be put back to N s: ...".
    void Restore();
    // For an error path: one bounded round with interruption disabled; returns "" once restored,
    // else the failure for the run's error. Never throws.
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
