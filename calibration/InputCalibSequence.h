#pragma once

#include "calibration/CalibJitterLimits.h"
#include "calibration/CalibParams.h"

#include <string>

struct InputCalibRun;

// The stages of an input-card run after the board answered its ping: voltage, current, lower and
// upper resistance, then the store. stage names what the run is doing, for the caller's error
// message; each stage posts its log line and sets the reporter's path first. A card that is not
// an Input Card is refused before any board or card traffic of the stages.
void RunInputCalibStages(InputCalibRun& run, const CalibParams& params, const CalibJitterLimits& jitter,
                         std::string& stage);
