#pragma once

#include <string>

// A path to a pseudo-terminal's slave that only its own test knows: a symbolic link in a
// temporary folder of its own, gone before the pseudo-terminal closes. The kernel gives a closed
// pseudo-terminal's /dev/pts number to the next one opened by any process, so a link that still
// retries a closed one's /dev/pts path (as an auto-reconnecting port does) would open another
// test's line; this path simply stops existing.
class PtySlaveLink {
public:
    explicit PtySlaveLink(const std::string& slaveDevice);
    ~PtySlaveLink();
    PtySlaveLink(const PtySlaveLink&) = delete;
    PtySlaveLink& operator=(const PtySlaveLink&) = delete;

    const std::string& Path() const { return path; }
    // Removes the link and its folder; the destructor does it too.
    void Remove();

private:
    std::string folder;
    std::string path;
};
