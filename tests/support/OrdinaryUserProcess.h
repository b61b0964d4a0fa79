#pragma once

#include <functional>

// Runs a test body in a child process as an ordinary user: when the tests run as root, the child
// drops to "nobody" first; otherwise it runs as the user it is. The child shares nothing with the
// test but the files it opens, so use it for a few system calls, not for threads.
class OrdinaryUserProcess {
public:
    // The body's result (0..254) as the child's exit status; -1 when the child could not drop
    // root or did not end normally.
    static int Run(const std::function<int()>& body);
    // True when this process runs as root, so Run really changes user.
    static bool RunningAsRoot();
};
