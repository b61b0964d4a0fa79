#pragma once

#include <sys/types.h>
#include <vector>

// Runs the rest of a scope as an ordinary user inside this process, threads included: when the
// tests run as root, the effective user and groups of every thread become those of "nobody"
// until the scope ends; otherwise nothing changes. For code that runs threads, which
// OrdinaryUserProcess cannot take. Files the code must reach have to be open to any user.
class OrdinaryUserScope {
public:
    OrdinaryUserScope(); // throws std::runtime_error when root cannot be left
    OrdinaryUserScope(const OrdinaryUserScope&) = delete;
    OrdinaryUserScope& operator=(const OrdinaryUserScope&) = delete;
    ~OrdinaryUserScope();

private:
    bool dropped = false;
    gid_t group = 0;
    std::vector<gid_t> groups;
};
