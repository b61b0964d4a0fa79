#pragma once

#include "comms/serial/SerialCommsThread.h"
#include "platform/SerialDeviceRoots.h"

#include <boost/shared_ptr.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <cstddef>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

// A serial port as a blocking byte stream: every received byte is queued, and the owner reads
// one at a time with a timeout. A port failure is kept as a sticky error for every later read.
class SimpleSerialComms : public SerialCommsThread::IFeedback {
public:
    class TimedOutError : public std::runtime_error {
    public:
        TimedOutError() : std::runtime_error("timeout occurred while waiting to receive serial data") {}
    };

    static constexpr int DefaultTimeout = -2;
    static constexpr int NoTimeout = -1;
    // Received bytes that nobody reads are not kept without limit.
    static constexpr std::size_t MaxQueuedBytes = 64 * 1024;

    // Opens COMport with no parity and one stop bit; the port's opening errors propagate.
    SimpleSerialComms(int port, int baudRate, const SerialDeviceRoots& roots = SerialDeviceRoots());
    SimpleSerialComms(const SimpleSerialComms&) = delete;
    SimpleSerialComms& operator=(const SimpleSerialComms&) = delete;
    ~SimpleSerialComms();

    // Returns at once; the port's "no room" error propagates.
    void Send(const std::vector<unsigned char>& bytes);
    // timeoutMs: -2 the default, -1 no limit, 0 and above milliseconds. Throws TimedOutError
    // (through boost::throw_exception), the port's error text, or "invalid timeout value".
    // The wait is an interruption point.
    unsigned char ReadByte(int timeoutMs = DefaultTimeout);
    // Drops every received byte not yet read; a port failure stays stored.
    void DiscardQueued();

    void SetDefaultTimeoutMs(int timeoutMs);
    int DefaultTimeoutMs() const;

private:
    void OnDataReceived(std::vector<unsigned char>& bytes);
    void OnCommsError(CommsConnection* connection, const std::exception& error) override;
    void StoreError(const std::string& text);

    boost::condition_variable changed;
    mutable boost::mutex mutex;
    std::deque<unsigned char> rx;
    std::string error;
    int defaultTimeoutMs = NoTimeout;
    boost::shared_ptr<SerialCommsThread> port;
};
