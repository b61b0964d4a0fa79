#pragma once

#include <QString>

// The program's one handler of errors that nothing else caught: a critical box, then the end.
class TopLevelErrorHandler {
public:
    static constexpr int ExitCode = 2;

    // The critical box "Unexpected critical error: " + text (no parent, empty title, one OK).
    // GUI thread only; the text is also written to the error output.
    static void ShowCriticalBox(const QString& errorText);

    // Shows the box and ends the process with ExitCode at once, from wherever it was called
    // (inside event dispatch too), so that nothing further runs with the program in an unknown state.
    [[noreturn]] static void ShowAndExit(const QString& errorText);
};
