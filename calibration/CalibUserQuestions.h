#pragma once

#include <string>

// The two questions an output-card run asks the user on its way. The calibration thread
// implements them as blocking requests to the window whose wait ends when the thread is
// interrupted; a question that cannot be asked answers false.
class CalibUserQuestions {
public:
    virtual ~CalibUserQuestions() = default;

    // True once the user has fitted the jumpers for current on both cards.
    virtual bool AwaitJumpersForCurrent() = 0;
    // True when the user wants the failed current calibration tried again.
    virtual bool OutputCurrentCalibFailed(const std::string& errorMsg) = 0;
};
