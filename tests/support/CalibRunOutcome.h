#pragma once

#include <boost/thread/exceptions.hpp>
#include <exception>
#include <string>
#include <utility>

// How a calibration run on the bench ended, worded as the calibration thread words it.
struct CalibRunOutcome {
    std::string outcome; // "ok", "interrupted" or "error while <stage>: <text>"
    std::string stage;
};

// Runs stages(stage), which moves stage on as it goes, from firstStage; an interruption or an
// error ends the run as the calibration thread ends it.
template <typename Stages>
CalibRunOutcome RunCalibStagesOnBench(std::string firstStage, Stages&& stages)
{
    CalibRunOutcome result;
    result.stage = std::move(firstStage);
    try {
        stages(result.stage);
        result.outcome = "ok";
    } catch (const boost::thread_interrupted&) {
        result.outcome = "interrupted";
    } catch (const std::exception& error) {
        result.outcome = "error while " + result.stage + ": " + error.what();
    }
    return result;
}
