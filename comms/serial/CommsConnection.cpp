#include "comms/serial/CommsConnection.h"

#include "platform/SystemCallError.h"

#include <algorithm>
#include <boost/thread/locks.hpp>
#include <cerrno>
#include <stdexcept>
#include <unistd.h>

namespace {

class IgnoringWatcher : public ICommsWatcher {
public:
    void OnBytesSent(const unsigned char*, std::uint32_t) override {}
    void OnBytesReceived(const unsigned char*, std::uint32_t) override {}
};

ICommsWatcher& SharedIgnoringWatcher()
{
    static IgnoringWatcher watcher;
    return watcher;
}

} // namespace

CommsConnection::CommsConnection(UniqueFd deviceFd, ICommsConnectionFeedback* feedback)
    : feedback(feedback), device(std::move(deviceFd)), txQueue(QueueBytes), watcher(&SharedIgnoringWatcher())
{
    if (!device.IsValid())
        throw std::runtime_error("Supplied comms handle is invalid (is not connected to anything)");
    rxPending.reserve(BufferBytes);
    try {
        worker = boost::thread([this]() { Run(); });
    } catch (const boost::thread_resource_error& error) {
        throw std::runtime_error("Failed to start thread" + SystemCallError::Suffix(error.code().value()));
    }
}

CommsConnection::~CommsConnection()
{
    // Destroying the connection from its own thread outside the failure report would free what
    // the worker is still using; StopThread refuses, and that refusal ends the program here.
    StopThread();
}

void CommsConnection::ResumeWorker()
{
    boost::lock_guard<boost::mutex> gate(gateMutex);
    if (resumed)
        throw std::runtime_error("thread was already running or was unable to be resumed" +
                                 SystemCallError::Suffix(EALREADY));
    resumed = true;
    gateOpen = true;
    gateChanged.notify_all();
}

void CommsConnection::StopThread()
{
    stop = true;
    wakeEvent.Signal();
    if (!worker.joinable())
        return;
    if (worker.get_id() == boost::this_thread::get_id()) {
        if (!threadFailed)
            throw std::runtime_error("Cannot destruct CommsConnection from its own thread");
        worker.detach(); // the worker touches nothing once its report returns
        return;
    }
    {
        // A worker that was never resumed must still see stop and end.
        boost::lock_guard<boost::mutex> gate(gateMutex);
        gateOpen = true;
        gateChanged.notify_all();
    }
    // An interrupted owner must still wait here: the worker uses this object until it ends.
    boost::this_thread::disable_interruption noInterruption;
    worker.join();
}

void CommsConnection::Send(const std::vector<unsigned char>& bytes)
{
    if (bytes.empty())
        return;
    CLockHandle::Guard guard(lock);
    if (bytes.size() > static_cast<std::size_t>(txQueue.Capacity()))
        throw Circbuf::Error("no room");
    txQueue.Push(static_cast<int>(bytes.size()), bytes.data());
    wakeEvent.Signal();
}

boost::signals2::connection CommsConnection::ConnectRx(const slot_type& handler)
{
    return received.connect(handler);
}

void CommsConnection::GetWaitHandles(std::vector<pollfd>& handles)
{
    const short deviceEvents = static_cast<short>(POLLIN | (writePending ? POLLOUT : 0));
    handles.push_back(pollfd{device.Get(), deviceEvents, 0});
    handles.push_back(pollfd{wakeEvent.Fd(), POLLIN, 0});
}

bool CommsConnection::HandleSignalled(const pollfd& signalled)
{
    if (signalled.fd == wakeEvent.Fd()) {
        wakeEvent.Reset(); // under the lock, so a Send cannot fall between reset and write
        StartWrite();
        return true;
    }
    if (signalled.fd != device.Get())
        return false;
    if (signalled.revents & POLLNVAL)
        throw SystemCallError("WaitForMultipleObjects() failed", EBADF);
    if ((signalled.revents & (POLLOUT | POLLERR | POLLHUP)) && writePending)
        ContinueWrite();
    if (signalled.revents & (POLLIN | POLLERR | POLLHUP))
        ReadDevice(signalled.revents);
    return true;
}

void CommsConnection::Run()
{
    WaitForResume();
    if (stop)
        return;
    try {
        ServeUntilStopped();
    } catch (const std::exception& error) {
        ReportFailure(error);
    } catch (...) {
        ReportFailure(std::runtime_error("Unknown error in comms worker"));
    }
}

void CommsConnection::WaitForResume()
{
    boost::this_thread::disable_interruption noInterruption;
    boost::unique_lock<boost::mutex> gate(gateMutex);
    while (!gateOpen)
        gateChanged.wait(gate);
}

void CommsConnection::ServeUntilStopped()
{
    CLockHandle::Guard guard(lock);
    std::vector<pollfd> handles;
    handles.reserve(4);
    while (!stop) {
        DeliverPending();
        if (stop)
            break;
        WaitAndDispatch(handles);
    }
}

void CommsConnection::DeliverPending()
{
    if (rxPending.empty())
        return;
    {
        CLockHandle::BriefUnlock unlocked(lock);
        received(rxPending);
        unlocked.LockAndRestore();
    }
    // At most one read's bytes wait here: they are delivered before the next wait.
    rxPending.clear();
}

void CommsConnection::WaitAndDispatch(std::vector<pollfd>& handles)
{
    handles.clear();
    GetWaitHandles(handles);
    int ready;
    int error;
    {
        CLockHandle::BriefUnlock unlocked(lock);
        ready = ::poll(handles.data(), handles.size(), -1); // the wake event delivers the stop
        error = errno;
        unlocked.LockAndRestore();
    }
    if (ready < 0) {
        if (error == EINTR)
            return;
        throw SystemCallError("WaitForMultipleObjects() failed", error);
    }
    for (const pollfd& entry : handles) {
        if (entry.revents != 0 && !stop)
            HandleSignalled(entry);
    }
}

void CommsConnection::ReadDevice(short events)
{
    ssize_t count;
    do {
        count = ::read(device.Get(), readBuffer, sizeof readBuffer);
    } while (count < 0 && errno == EINTR);
    if (count > 0) {
        watcher->OnBytesReceived(readBuffer, static_cast<std::uint32_t>(count));
        rxPending.insert(rxPending.end(), readBuffer, readBuffer + count);
        return;
    }
    if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
        throw SystemCallError("ReadFile failed", errno);
    // End of data, or a hang-up with nothing left to read: the port has gone.
    if (count == 0 || (events & (POLLHUP | POLLERR)))
        throw std::runtime_error("ReadFile failed: the port hung up");
}

void CommsConnection::StartWrite()
{
    if (writePending)
        return;
    LoadNextWrite();
    ContinueWrite();
}

void CommsConnection::LoadNextWrite()
{
    // Everything queued so far goes out in one write of at most 1024 bytes.
    const int count = std::min(txQueue.Count(), BufferBytes);
    if (count == 0)
        return;
    for (int i = 0; i < count; ++i)
        writeBuffer[i] = txQueue.Pop();
    bytesInFlight = static_cast<std::uint32_t>(count);
    bytesWritten = 0;
    writePending = true;
    watcher->OnBytesSent(writeBuffer, bytesInFlight);
}

void CommsConnection::ContinueWrite()
{
    // Partial writes are normal: the rest goes out when the device can take more.
    while (writePending) {
        const ssize_t count = ::write(device.Get(), writeBuffer + bytesWritten, bytesInFlight - bytesWritten);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return;
            throw SystemCallError("WriteFile failed", errno);
        }
        if (count == 0)
            return;
        bytesWritten += static_cast<std::uint32_t>(count);
        if (bytesWritten > bytesInFlight)
            throw std::runtime_error("TX'ed more data than was requested!");
        if (bytesWritten == bytesInFlight) {
            writePending = false;
            LoadNextWrite(); // whatever was queued meanwhile
        }
    }
}

void CommsConnection::ReportFailure(const std::exception& error)
{
    // The lock was released by unwinding.
    if (!feedback || stop)
        return;
    threadFailed = true;
    try {
        feedback->OnCommsError(this, error);
    } catch (...) {
        // Nothing can be reported from here, and nothing of the connection may be touched.
    }
}
