#pragma once

// The child process of the fatal-path tests: makes an uncaught error of the named case happen,
// reports the critical box it then sees on standard output and presses its OK button.
class FatalChild {
public:
    static constexpr const char* Flag = "--fatal-child";
    static constexpr const char* Cases[] = {"slot", "held-call", "worker-thread"};

    // Returns only when the error did not end the process.
    static int Run(const char* errorCase);
};
