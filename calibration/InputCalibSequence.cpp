/*
 * Runs an input-card calibration as a fixed order of stages on one InputCalibRun. Before each
 * stage measures, it sets the caller's stage text, posts its log line and sets the reporter's
 * path, so reports and any error message name the stage in progress. The resistance paths come
 * after the voltage path, whose fitted line they use.
 */
#include "calibration/InputCalibSequence.h"

#include "calibration/CalibCardChecks.h"
#include "calibration/CalibReporter.h"
#include "calibration/InputCalibRun.h"

#include <boost/thread/thread.hpp>

namespace {

void EnterStage(InputCalibRun& run, std::string& stage, const char* text, const char* logLine, int path)
{
    stage = text;
    run.reporter->PostLogLine(logLine);
    run.reporter->path = path;
}

} // namespace

void RunInputCalibStages(InputCalibRun& run, const CalibParams& params, const CalibJitterLimits& jitter,
                         std::string& stage)
{
    CalibCardChecks::RequireCardType(*run.card, CalibCardChecks::InputCardType, "card to calibrate");
    run.allowedJitter = jitter.voltageAndResistance;

    EnterStage(run, stage, "doing voltage calibration", "Calibrating voltage measurement...", 0);
    run.CalibrateMeasurementPath(0, 1, params.voltsA, 2, params.voltsB);

    EnterStage(run, stage, "doing current calibration", "Calibrating current measurement...", 1);
    // The current stage has its own jitter limit. It is put back straight after, so both
    // resistance stages read with the voltage-and-resistance limit.
    run.allowedJitter = jitter.current;
    run.CalibrateMeasurementPath(1, 1, params.milliAmpsA, 2, params.milliAmpsB);
    run.allowedJitter = jitter.voltageAndResistance;

    EnterStage(run, stage, "doing lower resistance calibration", "Calibrating lower-resistance measurement...", 2);
    // The ten-volt supply is measured once, between the current and lower-resistance stages, and
    // not measured again before the upper stage.
    run.MeasureTenVoltSupply();
    run.CalibrateResistancePath(2, 1, params.lowerOhmsA, 2, params.lowerOhmsB);

    EnterStage(run, stage, "doing upper resistance calibration", "Calibrating upper-resistance measurement...", 3);
    run.CalibrateResistancePath(3, 4, params.upperOhmsA, 8, params.upperOhmsB);

    stage = "storing calibration data to card";
    run.reporter->PostLogLine("Storing calibration data to card...");
    run.StoreToCard(static_cast<float>(params.inductorResistance));
    // A cancel asked for during the store takes effect now that the card is whole again.
    boost::this_thread::interruption_point();
}
