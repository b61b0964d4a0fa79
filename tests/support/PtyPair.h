#pragma once

#include "tests/support/PtySlaveLink.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

// A pseudo-terminal standing in for a serial port: the code under test opens the slave by its
// path, the test plays the far end on the master. The slave stays open here too, so the pair
// does not hang up between the port's opens.
class PtyPair {
public:
    using Bytes = std::vector<unsigned char>;

    PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;
    ~PtyPair();

    // The slave's path for the program under test: private to this pair (see PtySlaveLink).
    const std::string& SlavePath() const { return slaveLink->Path(); }
    int MasterFd() const { return master; }

    // Writes everything; false when the far end took nothing for the whole timeout.
    bool Write(const Bytes& bytes, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Reads until count bytes arrived or the timeout passed; returns what arrived.
    Bytes Read(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Bytes readable now without waiting.
    Bytes ReadAvailable();
    // The far end goes away: the port sees a hang-up.
    void CloseMaster();

    // The pair's own descriptor of the slave, as another program holding the port would have it.
    int SlaveFd() const { return slave; }
    // TIOCGEXCL through the pair's own slave descriptor: whether the port is left exclusive.
    bool SlaveIsExclusive() const;
    // Descriptors of this process that have the slave open, the pair's own included.
    int SlaveDescriptorCount() const;
    // Lets a process that dropped root open the slave.
    void AllowAnyUser();

private:
    int master = -1;
    int slave = -1;
    std::unique_ptr<PtySlaveLink> slaveLink;
};
