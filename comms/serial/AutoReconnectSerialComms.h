#pragma once

#include "comms/async/AsyncTimer.h"
#include "comms/serial/DeniedSerialPort.h"
#include "comms/serial/IAutoReconnectSerialCommsFeedback.h"
#include "comms/serial/ICommsInterface.h"
#include "comms/serial/SerialCommsThread.h"
#include "comms/serial/SerialPortInfo.h"
#include "platform/SerialDeviceRoots.h"

#include <atomic>
#include <boost/shared_ptr.hpp>
#include <boost/thread/future.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/recursive_mutex.hpp>
#include <memory>
#include <vector>

// The card link: keeps the card's port open, either the one the user fixed or, in automatic
// mode, the only openable port (or else the only openable USB port); reopens or re-chooses it
// 500 ms after any failure; or forwards to a simulator once one is installed. Received bytes go
// to its own handlers, whose connections survive every reopening.
class AutoReconnectSerialComms : public ICommsInterface, public SerialCommsThread::IFeedback {
public:
    static constexpr unsigned RetryMs = 500;
    using PortChangedSignal = boost::signals2::signal<void(int port)>;

    // initialPort: 0 automatic, n > 0 COMn, -1 nothing yet. The roots say where ports are found.
    AutoReconnectSerialComms(IAutoReconnectSerialCommsFeedback* feedback, int baudRate, int initialPort,
                             const SerialDeviceRoots& roots = SerialDeviceRoots());
    AutoReconnectSerialComms(const AutoReconnectSerialComms&) = delete;
    AutoReconnectSerialComms& operator=(const AutoReconnectSerialComms&) = delete;
    // Never from the link's timer thread, a port worker's thread or the simulator's thread.
    ~AutoReconnectSerialComms() override;

    // Sent to the open port or the simulator; dropped when neither is there.
    void Send(const std::vector<unsigned char>& bytes) override;
    boost::signals2::connection ConnectRx(const slot_type& handler) override;

    // A change of the wanted port is reported to the port-changed handlers afterwards, on the
    // caller's thread with the link's mutex released.
    void SetPort(int port);
    void SetAutomaticPort() { SetPort(0); }
    boost::signals2::connection ConnectPortChanged(const PortChangedSignal::slot_type& handler);
    // The simulator stays for the link's lifetime. Its replies reach the handlers from this call
    // on, also to a request sent before the timer pass reports it connected.
    void SetSimulatedComms(boost::shared_ptr<ICommsInterface> simulator);

    int GetConnectedPort() const;
    bool IsSimulated() const;
    bool IsConnected() const { return connected; }
    bool IsManualChoiceNeeded() const { return manualChoiceNeeded; }
    int GetPort() const { return port; }
    // The ports that the last pass could not open for want of permission (the fixed port, or in
    // automatic mode every present one); empty once a port is open or the wanted port changed.
    std::vector<DeniedSerialPort> GetDeniedPorts() const;
    // How many timer passes were asked for so far; lets tests see that a call starts none.
    unsigned TimerStarts() const { return timerStarts; }

private:
    using Lock = boost::unique_lock<boost::recursive_mutex>;

    void OnTimer(const boost::system::error_code& status);
    void ChoosePort();
    void OpenPort(int port);
    // Keeps the port among the denied ones when its open was refused for want of permission.
    void NoteIfDenied(int port, const std::exception& error);
    void NotifyConnected();
    void OnDataReceived(std::vector<unsigned char>& bytes);
    void OnCommsError(CommsConnection* connection, const std::exception& error) override;
    // Detaches the port thread and destroys it with the mutex released; false when stopping.
    bool DropPortThread(Lock& lock);
    void StartTimer(unsigned ms);
    slot_type ReceiveSlot();

    IAutoReconnectSerialCommsFeedback* feedback;
    std::atomic<bool> stopping{false};
    mutable boost::recursive_mutex mutex;
    RxSignal received;
    PortChangedSignal portChanged;
    std::unique_ptr<SerialCommsThread> portThread;
    boost::shared_ptr<ICommsInterface> simulated;
    boost::signals2::connection simulatorConnection;
    std::atomic<bool> connected{false};
    std::atomic<bool> manualChoiceNeeded{false};
    std::atomic<int> port{-1};
    int baudRate;
    SerialDeviceRoots roots;
    std::unique_ptr<AsyncTimer> timer;
    std::atomic<unsigned> timerStarts{0};
    std::vector<SerialPortInfo> ports;
    std::vector<DeniedSerialPort> denied;
    // Every receive connection tracks this; a delivery holds it while it runs, and the
    // destructor waits until the last one has let go.
    boost::shared_ptr<void> lifeline;
    boost::future<void> lifelineReleased;
};
