#include "tests/support/OrdinaryUserProcess.h"

#include <cerrno>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const int couldNotDrop = 255;

bool DropRoot()
{
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody)
        return false;
    // Groups first: once the user is changed there is no right left to change them.
    return ::setgroups(0, nullptr) == 0 && ::setgid(nobody->pw_gid) == 0 && ::setuid(nobody->pw_uid) == 0 &&
        ::geteuid() != 0 && ::setuid(0) != 0;
}

} // namespace

int OrdinaryUserProcess::Run(const std::function<int()>& body)
{
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        int result = couldNotDrop;
        if (!RunningAsRoot() || DropRoot()) {
            try {
                result = body() & 0xFF;
            } catch (...) {
                result = couldNotDrop;
            }
        }
        ::_exit(result); // no test framework, leak checker or static destructor runs in the child
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) == couldNotDrop)
        return -1;
    return WEXITSTATUS(status);
}

bool OrdinaryUserProcess::RunningAsRoot()
{
    return ::geteuid() == 0;
}
