/*
 * Drives an output-card run. Card-type and reference-code checks come first, then the watchdog
 * delay is read, guarded and set to 0. The two generation paths are calibrated with the jumper
 * question between them, and then the tables are stored. The guard exists before the write of 0
 * and is restored on every exit: explicitly on success or on a std::exception, and by its
 * destructor for anything else, such as an interruption.
 */
#include "calibration/OutputCalibSequence.h"

#include "calibration/CalibCardChecks.h"
#include "calibration/CalibReporter.h"
#include "calibration/CalibUserQuestions.h"
#include "calibration/OutputCalibRun.h"
#include "calibration/ThrowError.h"
#include "calibration/WatchdogRestoreGuard.h"
#include "card/KorvanelCommsCommon.h"

namespace {

void CheckBeforeAnyWrite(OutputCalibRun& run, const CalibParams& params)
{
    CalibCardChecks::RequireCardType(*run.inputCard, CalibCardChecks::InputCardType, "measuring card");
    CalibCardChecks::RequireCardType(*run.outputCard, CalibCardChecks::OutputCardType, "card to calibrate");
    // The results are discarded. These calls are here only so that an unusable reference fails
    // now, before any card is written.
    CalibCardChecks::OutputCodeForReference(0, params.voltsA);
    CalibCardChecks::OutputCodeForReference(0, params.voltsB);
    CalibCardChecks::OutputCodeForReference(1, params.milliAmpsA);
    CalibCardChecks::OutputCodeForReference(1, params.milliAmpsB);
}

void CalibrateAndStore(OutputCalibRun& run, const CalibParams& params, const CalibJitterLimits& jitter,
                       CalibUserQuestions& questions, std::string& stage)
{
    stage = "doing voltage calibration";
    run.reporter->PostLogLine("Calibrating voltage generation...");
    run.CalibrateGenerationPath(0, params.voltsA, params.voltsB);

    // Asked only after voltage generation is done. An answer of false, which includes a window
    // already gone, ends the run as a user cancel.
    if (!questions.AwaitJumpersForCurrent())
        ThrowError("user cancelled");

    bool retry = false;
    do {
        retry = false;
        stage = "doing current calibration";
        run.reporter->PostLogLine("Calibrating current generation...");
        run.allowedJitter = jitter.current;
        try {
            run.CalibrateGenerationPath(1, params.milliAmpsA, params.milliAmpsB);
        } catch (const std::exception& error) {
            // Put back before the question, so the limit is right whatever the answer. The loop
            // sets the current limit again at its top before retrying.
            run.allowedJitter = jitter.voltageAndResistance;
            if (!questions.OutputCurrentCalibFailed(error.what()))
                ThrowError("user cancelled");
            retry = true;
        }
        run.allowedJitter = jitter.voltageAndResistance;
    } while (retry);

    stage = "storing calibration data to card";
    run.reporter->PostLogLine("Storing calibration data to card...");
    run.StoreToCard();
}

} // namespace

void RunOutputCalibStages(OutputCalibRun& run, const CalibParams& params, const CalibJitterLimits& jitter,
                          CalibUserQuestions& questions, std::string& stage)
{
    CheckBeforeAnyWrite(run, params);
    run.allowedJitter = jitter.voltageAndResistance;

    stage = "disabling Watchdog feature";
    const unsigned short savedDelay = run.outputCard->GetWatchdogDelayUntilBusOff().get();
    WatchdogRestoreGuard guard(*run.outputCard, savedDelay, *run.reporter, run.timings);
    try {
        run.outputCard->SetWatchdogDelayUntilBusOff(0).get();
        CalibrateAndStore(run, params, jitter, questions, stage);
    } catch (const std::exception& error) {
        // The error path restores with a bounded wait. If that also fails, both failures are
        // joined in one message; otherwise the original exception is rethrown unchanged.
        const std::string restoreFailure = guard.RestoreAfterError();
        if (!restoreFailure.empty())
            ThrowError(std::string(error.what()) + "; " + restoreFailure);
        throw;
    }
    // Still "storing calibration data to card": a failure here is that stage's.
    guard.Restore();
}
