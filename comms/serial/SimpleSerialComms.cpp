/*
 * Turns a port worker into a queue of received bytes guarded by one mutex. The worker's receive
 * callback appends bytes under the lock and wakes readers. ReadByte waits on the condition
 * variable for a byte or an error. A port failure or a queue overflow is stored once and thrown by
 * every later read.
 */
#include "comms/serial/SimpleSerialComms.h"

#include <boost/chrono/duration.hpp>
#include <boost/chrono/system_clocks.hpp>
#include <boost/throw_exception.hpp>

SimpleSerialComms::SimpleSerialComms(int portNumber, int baudRate, const SerialDeviceRoots& roots)
{
    // The fields are, in order, port, baud, parity 0 (none) and one stop bit.
    const SerialSettings settings{portNumber, baudRate, 0, 1};
    port = boost::shared_ptr<SerialCommsThread>(new SerialCommsThread(settings, this, roots));
    port->ConnectRx([this](std::vector<unsigned char>& bytes) { OnDataReceived(bytes); });
}

SimpleSerialComms::~SimpleSerialComms()
{
    port.reset(); // stops the worker before the queue and the mutex go
}

void SimpleSerialComms::Send(const std::vector<unsigned char>& bytes)
{
    port->Send(bytes);
}

void SimpleSerialComms::SetDefaultTimeoutMs(int timeoutMs)
{
    boost::lock_guard<boost::mutex> lock(mutex);
    defaultTimeoutMs = timeoutMs;
}

int SimpleSerialComms::DefaultTimeoutMs() const
{
    boost::lock_guard<boost::mutex> lock(mutex);
    return defaultTimeoutMs;
}

unsigned char SimpleSerialComms::ReadByte(int timeoutMs)
{
    boost::unique_lock<boost::mutex> lock(mutex);
    // A queued byte is taken without waiting, so the timeout value is only checked when the queue
    // is empty.
    if (rx.empty()) {
        if (timeoutMs == DefaultTimeout)
            timeoutMs = defaultTimeoutMs;
        const auto ready = [this]() { return !rx.empty() || !error.empty(); };
        if (timeoutMs == NoTimeout) {
            changed.wait(lock, ready);
        } else if (timeoutMs >= 0) {
            const auto deadline = boost::chrono::steady_clock::now() + boost::chrono::milliseconds(timeoutMs);
            // With 0 the deadline is now: the predicate is tested once, and an empty queue times
            // out.
            changed.wait_until(lock, deadline, ready);
        } else {
            throw std::runtime_error("invalid timeout value");
        }
    }
    // A stored error is thrown ahead of any queued bytes, and nothing here clears it.
    if (!error.empty())
        throw std::runtime_error(error);
    if (rx.empty())
        boost::throw_exception(TimedOutError());
    const unsigned char byte = rx.front();
    rx.pop_front();
    return byte;
}

void SimpleSerialComms::DiscardQueued()
{
    boost::lock_guard<boost::mutex> lock(mutex);
    rx.clear();
}

void SimpleSerialComms::OnDataReceived(std::vector<unsigned char>& bytes)
{
    {
        boost::lock_guard<boost::mutex> lock(mutex);
        // A chunk that does not fit is refused whole. With 65,530 bytes queued, 10 more exceed
        // 65,536, so none is queued and the overflow becomes the error.
        if (rx.size() + bytes.size() > MaxQueuedBytes) {
            if (error.empty())
                error = "receive queue overflow: more than " + std::to_string(MaxQueuedBytes) + " bytes unread";
        } else {
            rx.insert(rx.end(), bytes.begin(), bytes.end());
        }
    }
    bytes.clear();
    changed.notify_all();
}

void SimpleSerialComms::OnCommsError(CommsConnection*, const std::exception& failure)
{
    StoreError(failure.what());
}

void SimpleSerialComms::StoreError(const std::string& text)
{
    {
        boost::lock_guard<boost::mutex> lock(mutex);
        if (error.empty())
            error = text;
    }
    changed.notify_all();
}
