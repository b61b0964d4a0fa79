#pragma once

#include <cstring>

// The child process of the fatal-path tests. A repeating timer ticks ("TICK <n>") and asks for a
// slot call at each tick, at once and queued ("CALL <n>" and "CALL <1000 + n>" when they run);
// at the third tick the named case makes an uncaught error happen. The child reports the
// critical box it then sees on standard output ("BOX ..."), keeps it up for a while and presses
// its OK button ("PRESS OK"). The "second-error" cases raise a second error while the box is up
// ("SECOND ERROR"), on the GUI thread or on a worker thread whose handler was already running
// when the first error came.
class FatalChild {
public:
    static constexpr const char* Flag = "--fatal-child";
    static constexpr const char* Cases[] = {"slot", "held-call", "worker-thread", "second-error",
                                            "second-error-worker"};
    // How long the box stays up before OK is pressed: ticks of the timer would be seen by then.
    static constexpr int BoxUpMs = 300;

    static bool RaisesSecondError(const char* errorCase) { return std::strncmp(errorCase, "second-error", 12) == 0; }

    // Returns only when the error did not end the process.
    static int Run(const char* errorCase);
};
