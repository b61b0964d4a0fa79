#include "tests/support/OrdinaryUserScope.h"

#include <cstdlib>
#include <grp.h>
#include <pwd.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <unistd.h>

OrdinaryUserScope::OrdinaryUserScope()
{
    if (::geteuid() != 0)
        return;
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody)
        throw std::runtime_error("no user nobody");
    group = ::getegid();
    const int count = ::getgroups(0, nullptr);
    groups.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
    if (count > 0 && ::getgroups(count, groups.data()) != count)
        throw std::runtime_error("getgroups failed");
    // Groups first: once the user is changed there is no right left to change them. The saved
    // user stays root, so the scope can come back.
    if (::setgroups(0, nullptr) != 0 || ::setegid(nobody->pw_gid) != 0 || ::seteuid(nobody->pw_uid) != 0)
        throw std::runtime_error("cannot leave root");
    dropped = true;
}

OrdinaryUserScope::~OrdinaryUserScope()
{
    if (!dropped)
        return;
    if (::seteuid(0) != 0 || ::setegid(group) != 0 || ::setgroups(groups.size(), groups.data()) != 0)
        std::abort(); // the rest of the tests would run as the wrong user
    // A change of user made the process undumpable; the leak checker needs it dumpable again.
    ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
}
