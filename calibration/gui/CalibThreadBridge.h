#pragma once

#include "calibration/CalibReporter.h"
#include "calibration/CalibUserQuestions.h"

#include <QPointer>
#include <atomic>
#include <memory>
#include <string>

class CalibrationWidget;

// How the calibration thread reaches its window: readings and log lines as queued calls of the
// window's slots by name, and the two questions as requests whose answer comes back in a
// promise. The wait for an answer is an interruption point, so destroying the window (which
// interrupts and joins the thread) never hangs; a question that cannot be asked, or whose window
// is gone before it was answered, answers false. So does one that reaches the GUI thread once the
// run's questions are no longer wanted (Cancel): it is never shown. Lives on the calibration
// thread's stack.
class CalibThreadBridge : public CalibReporter, public CalibUserQuestions {
public:
    static constexpr const char* StoreStage = "storing calibration data to card";

    // stage: the run's stage text, read when a line is posted: the first line of the store
    // tells the window that the run's log is now worth keeping, and sets storeBegun, which the
    // window reads once the thread has ended (its queued calls may never run).
    // guard: the same window, watched, made on the GUI thread. questionsWanted: this run's, read
    // and written on the GUI thread only.
    CalibThreadBridge(CalibrationWidget* window, const QPointer<CalibrationWidget>& guard,
                      std::shared_ptr<const bool> questionsWanted, const std::string* stage,
                      std::atomic<bool>* storeBegun);

    void ReportNewCalibVal(int ioPointIndex, double rawVal) override;
    void PostLogLine(const std::string& line) override;
    bool AwaitJumpersForCurrent() override;
    bool OutputCurrentCalibFailed(const std::string& errorMsg) override;

    void CalibrationFinishedWithSuccess();
    void CalibrationFinishedWithError(const std::string& message);

private:
    CalibrationWidget* window; // outlives the thread: its destructor joins it
    QPointer<CalibrationWidget> guard; // read only on the GUI thread
    std::shared_ptr<const bool> questionsWanted;
    const std::string* stage;
    std::atomic<bool>* storeBegun;
    bool logCommitted = false;
};
