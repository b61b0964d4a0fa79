#pragma once

#include <QString>

class QObject;

// The program's one handler of errors that nothing else caught: a critical box, then the end.
//
// Once the first such error is seen the program is in the fatal path: nothing is dispatched any
// more but the box itself (the application object asks MayDispatch for every event), so no timer,
// queued or held call or other window goes on with the program in an unknown state, and nothing
// more is sent to the card, from the GUI or from work already running on other threads. A second error ends the process at once.
class TopLevelErrorHandler {
public:
    static constexpr int ExitCode = 2;

    // Starts the fatal path and shows the critical box "Unexpected critical error: " + text (no
    // parent, empty title, one OK), returning once it is closed. GUI thread only; the text is also
    // written to the error output. In the fatal path already: ends the process at once.
    static void ShowCriticalBox(const QString& errorText);

    // Shows the box and ends the process with ExitCode at once, from wherever it was called
    // (inside event dispatch too), so that nothing further runs with the program in an unknown state.
    [[noreturn]] static void ShowAndExit(const QString& errorText);

    // From any thread but the GUI thread: starts the fatal path at once and has the GUI thread show
    // the box and end the process at its next dispatch. In the fatal path already: ends the process.
    static void RaiseFromWorker(const QString& errorText);

    // Any thread.
    static bool FatalPathStarted();

    // GUI thread, for every event: true outside the fatal path; in it, shows the box of an error
    // raised by a worker if one waits (and does not return), and otherwise is true only for the
    // box's own objects.
    static bool MayDispatch(QObject* receiver);

private:
    // Enters the fatal path; a second entry ends the process here.
    static void Begin(const QString* workerErrorText);
    [[noreturn]] static void EndAtOnce();
};
