#pragma once

#include "calibration/CalibJitterLimits.h"
#include "calibration/CalibParams.h"

#include <string>

class CalibUserQuestions;
struct OutputCalibRun;

// The stages of an output-card run: the watchdog switched off, voltage generation, the jumper
// question, current generation (asking whether to retry when it fails), the store, and the
// watchdog put back. stage names what the run is doing, for the caller's error message.
//
// Before anything is written, the measuring card must be an Input Card, the card to calibrate an
// Output Card and every reference's output code within 0 to 65535. From the watchdog write of 0
// on, whatever ends the run puts the saved delay back: the normal restore waits out the card's
// busy replies after the store however long they last; after an error or an interruption one
// bounded round tries. A restore that fails is reported in the run's error, or, for an
// interrupted run, in a log line.
void RunOutputCalibStages(OutputCalibRun& run, const CalibParams& params, const CalibJitterLimits& jitter,
                          CalibUserQuestions& questions, std::string& stage);
