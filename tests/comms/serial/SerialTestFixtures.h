/*
 * Test helpers for the serial port worker. ErrorRecorder stores the text of each reported failure
 * under a mutex and notifies after unlocking, so a test can wait up to five seconds for a given
 * number of errors. PtyPortFixture points ttyUSB0 of a fake device tree at a pseudo-terminal, so
 * port 101 reaches it, and builds 115200-baud settings for that port.
 */
#pragma once

#include "comms/serial/SerialCommsThread.h"
#include "tests/support/FakeSerialTree.h"
#include "tests/support/PtyPair.h"

#include <boost/chrono/duration.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <string>
#include <vector>

// Records a port worker's failure reports and lets a test wait for them.
class ErrorRecorder : public SerialCommsThread::IFeedback {
public:
    void OnCommsError(CommsConnection*, const std::exception& error) override
    {
        {
            boost::lock_guard<boost::mutex> lock(mutex);
            errors.push_back(error.what());
        }
        changed.notify_all();
    }

    bool WaitForErrors(std::size_t count) const
    {
        boost::unique_lock<boost::mutex> lock(mutex);
        // Returns false when the count is not reached in time; errors recorded before the call
        // also count.
        return changed.wait_for(lock, boost::chrono::seconds(5), [&] { return errors.size() >= count; });
    }

    std::vector<std::string> Errors() const
    {
        boost::lock_guard<boost::mutex> lock(mutex);
        return errors;
    }

private:
    mutable boost::mutex mutex;
    mutable boost::condition_variable changed;
    std::vector<std::string> errors;
};

// COM101 of a fake device directory is a pseudo-terminal.
struct PtyPortFixture {
    static constexpr int Port = 101;

    PtyPortFixture() { tree.SetDeviceTarget("ttyUSB0", pty.SlavePath()); }

    SerialSettings Settings(int parity = 0, int stopBits = 1) const
    {
        return SerialSettings{Port, 115200, parity, stopBits};
    }

    FakeSerialTree tree;
    PtyPair pty;
};
