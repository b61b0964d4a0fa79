#pragma once

#include "comms/async/CLockHandle.h"
#include "comms/async/Circbuf.h"
#include "comms/serial/ICommsConnectionFeedback.h"
#include "comms/serial/ICommsInterface.h"
#include "comms/serial/ICommsWatcher.h"
#include "platform/UniqueFd.h"
#include "platform/WakeEvent.h"

#include <atomic>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>
#include <cstdint>
#include <poll.h>
#include <vector>

// A byte link over one open non-blocking device with a worker thread of its own. Send queues
// bytes from any thread (at most 1024 waiting); the worker writes them, reads whatever arrives
// and hands it to the receive handlers without holding its lock. It waits without a timeout:
// Send and StopThread wake it through the wake event, so an idle port costs no wake-ups. A
// failure ends the worker and is reported once through the feedback; the owner decides what
// follows.
class CommsConnection : public ICommsInterface {
public:
    static constexpr int QueueBytes = 1024;
    static constexpr int BufferBytes = 1024;

    // Takes the device; the worker waits until ResumeWorker.
    CommsConnection(UniqueFd device, ICommsConnectionFeedback* feedback);
    CommsConnection(const CommsConnection&) = delete;
    CommsConnection& operator=(const CommsConnection&) = delete;
    // Must not run on the worker's thread except from inside the failure report.
    ~CommsConnection() override;

    // Throws Circbuf::Error "no room" when the bytes do not all fit; nothing is queued then.
    void Send(const std::vector<unsigned char>& bytes) override;
    boost::signals2::connection ConnectRx(const slot_type& handler) override;

    void ResumeWorker();
    // Ends the worker and waits for it (not on its own thread, except from the failure report).
    void StopThread();

protected:
    // The device and the wake event, in this order; a derived class may append its own.
    virtual void GetWaitHandles(std::vector<pollfd>& handles);
    // Handles one signalled entry; false when it is not one of this connection's.
    virtual bool HandleSignalled(const pollfd& signalled);

    int DeviceFd() const { return device.Get(); }

private:
    void Run();
    void WaitForResume();
    void ServeUntilStopped();
    void DeliverPending();
    void WaitAndDispatch(std::vector<pollfd>& handles);
    void ReadDevice(short events);
    void StartWrite();
    void LoadNextWrite();
    void ContinueWrite();
    void ReportFailure(const std::exception& error);

    CLockHandle lock;
    ICommsConnectionFeedback* feedback;
    UniqueFd device;
    std::vector<unsigned char> rxPending;
    Circbuf txQueue;
    boost::thread worker;
    std::atomic<bool> stop{false};
    ICommsWatcher* watcher;
    RxSignal received;
    unsigned char writeBuffer[BufferBytes];
    unsigned char readBuffer[BufferBytes];
    std::uint32_t bytesInFlight = 0;
    std::uint32_t bytesWritten = 0;
    WakeEvent wakeEvent;
    bool writePending = false;
    std::atomic<bool> threadFailed{false};

    // The worker starts suspended; this gate lets it run.
    boost::mutex gateMutex;
    boost::condition_variable gateChanged;
    bool resumed = false;
    bool gateOpen = false;
};
