#include "comms/serial/AutoReconnectSerialComms.h"

#include "comms/serial/EnumerateSerialPorts.h"

#include <boost/asio/error.hpp>
#include <boost/make_shared.hpp>
#include <boost/thread/thread.hpp>

AutoReconnectSerialComms::AutoReconnectSerialComms(IAutoReconnectSerialCommsFeedback* feedback, int baudRate,
                                                   int initialPort, const SerialDeviceRoots& roots)
    : feedback(feedback), baudRate(baudRate), roots(roots), timer(new AsyncTimer)
{
    auto released = boost::make_shared<boost::promise<void>>();
    lifelineReleased = released->get_future();
    lifeline = boost::shared_ptr<void>(static_cast<void*>(this), [released](void*) { released->set_value(); });
    timer->SetWaitHandler([this](const boost::system::error_code& status) { OnTimer(status); });
    SetPort(initialPort);
}

AutoReconnectSerialComms::~AutoReconnectSerialComms()
{
    boost::this_thread::disable_interruption noInterruption;
    stopping = true;
    {
        Lock lock(mutex);
        simulatorConnection.disconnect();
        lifeline.reset();
    }
    // A simulator held elsewhere may be delivering right now; nothing is freed before it returns.
    lifelineReleased.wait();

    std::unique_ptr<AsyncTimer> oldTimer;
    std::unique_ptr<SerialCommsThread> oldPort;
    boost::shared_ptr<ICommsInterface> oldSimulator;
    {
        Lock lock(mutex);
        oldTimer = std::move(timer);
        oldPort = std::move(portThread);
        oldSimulator = std::move(simulated);
    }
    oldTimer.reset(); // a pass in progress runs to its end
    oldPort.reset(); // its worker is stopped and the port closed
    oldSimulator.reset(); // joins its thread when nobody else holds it
}

void AutoReconnectSerialComms::Send(const std::vector<unsigned char>& bytes)
{
    if (stopping)
        return;
    Lock lock(mutex);
    if (portThread)
        portThread->Send(bytes);
    else if (simulated)
        simulated->Send(bytes);
}

boost::signals2::connection AutoReconnectSerialComms::ConnectRx(const slot_type& handler)
{
    return received.connect(handler);
}

void AutoReconnectSerialComms::SetPort(int newPort)
{
    if (stopping)
        return;
    {
        Lock lock(mutex);
        if (stopping || newPort == port)
            return;
        connected = false;
        port = newPort;
        denied.clear();
        if (!DropPortThread(lock))
            return;
        StartTimer(0);
    }
    // Without the mutex: a handler may wait for a thread that is sending through this link.
    portChanged(newPort);
}

boost::signals2::connection AutoReconnectSerialComms::ConnectPortChanged(const PortChangedSignal::slot_type& handler)
{
    return portChanged.connect(handler);
}

void AutoReconnectSerialComms::SetSimulatedComms(boost::shared_ptr<ICommsInterface> simulator)
{
    if (stopping)
        return;
    Lock lock(mutex);
    if (stopping)
        return;
    connected = false;
    denied.clear();
    boost::shared_ptr<ICommsInterface> previous;
    if (simulator != simulated) {
        simulatorConnection.disconnect();
        previous = std::move(simulated);
        simulated = std::move(simulator);
        // Heard from now on: Send hands requests to it at once, before the timer pass has run.
        if (simulated)
            simulatorConnection = simulated->ConnectRx(ReceiveSlot());
    }
    if (!DropPortThread(lock))
        return;
    if (previous) {
        // Its thread may be delivering to a handler that waits for this mutex.
        lock.unlock();
        previous.reset();
        lock.lock();
        if (stopping)
            return;
    }
    StartTimer(0);
}

int AutoReconnectSerialComms::GetConnectedPort() const
{
    if (stopping)
        return 0;
    Lock lock(mutex);
    return portThread ? portThread->Settings().portNumber : 0;
}

bool AutoReconnectSerialComms::IsSimulated() const
{
    Lock lock(mutex);
    return static_cast<bool>(simulated);
}

std::vector<DeniedSerialPort> AutoReconnectSerialComms::GetDeniedPorts() const
{
    if (stopping)
        return {};
    Lock lock(mutex);
    return denied;
}

bool AutoReconnectSerialComms::DropPortThread(Lock& lock)
{
    if (!portThread)
        return true;
    std::unique_ptr<SerialCommsThread> old = std::move(portThread);
    // Its worker may be waiting for this mutex; it must be able to finish.
    lock.unlock();
    old.reset();
    lock.lock();
    return !stopping;
}

void AutoReconnectSerialComms::OnTimer(const boost::system::error_code& status)
{
    if (status == boost::asio::error::operation_aborted || stopping)
        return;
    Lock lock(mutex);
    if (stopping)
        return;
    if (status) {
        feedback->HandleIrrecoverableCommsError(status.message());
        return;
    }
    try {
        if (!DropPortThread(lock))
            return;
        connected = false;
        manualChoiceNeeded = false;
        if (simulated) {
            denied.clear();
            if (!simulatorConnection.connected())
                simulatorConnection = simulated->ConnectRx(ReceiveSlot());
            NotifyConnected();
        } else if (port != 0) {
            denied.clear();
            OpenPort(port);
        } else {
            ChoosePort();
        }
    } catch (const std::exception& error) {
        feedback->HandleIrrecoverableCommsError(std::string("Error while selecting and opening a COM port: ") +
                                                error.what());
    }
}

void AutoReconnectSerialComms::ChoosePort()
{
    EnumerateSerialPorts(ports, true, roots, &denied);
    // Port 0 names no port: it is never a candidate.
    std::vector<const SerialPortInfo*> openable;
    for (const SerialPortInfo& info : ports) {
        if (info.portNumber > 0)
            openable.push_back(&info);
    }
    if (openable.size() == 1) {
        OpenPort(openable.front()->portNumber);
        return;
    }
    if (openable.size() > 1) {
        const SerialPortInfo* candidate = nullptr;
        for (const SerialPortInfo* info : openable) {
            if (!info->isUsb)
                continue;
            if (candidate) {
                candidate = nullptr; // a second USB port: the user must choose
                break;
            }
            candidate = info;
        }
        if (candidate) {
            OpenPort(candidate->portNumber);
            return;
        }
        manualChoiceNeeded = true;
    }
    StartTimer(RetryMs);
}

void AutoReconnectSerialComms::OpenPort(int number)
{
    if (portThread)
        throw std::runtime_error("Comms thread already exists");
    try {
        const SerialSettings settings{number, baudRate, 0, 1};
        std::unique_ptr<SerialCommsThread> opened(new SerialCommsThread(settings, this, roots));
        opened->ConnectRx(ReceiveSlot());
        portThread = std::move(opened);
        denied.clear();
        NotifyConnected();
    } catch (const std::exception& error) {
        NoteIfDenied(number, error);
        feedback->OnCommsDown(number, error.what());
        StartTimer(RetryMs);
    }
}

void AutoReconnectSerialComms::NoteIfDenied(int number, const std::exception& error)
{
    const auto* refused = dynamic_cast<const SerialCommsThread::Error*>(&error);
    if (!refused || !DeniedSerialPort::IsPermissionError(refused->ErrorNumber()))
        return;
    for (const DeniedSerialPort& known : denied) {
        if (known.portNumber == number)
            return;
    }
    denied.push_back(DeniedSerialPort{number, SerialCommsThread::DevicePath(number, roots), refused->ErrorNumber()});
}

void AutoReconnectSerialComms::NotifyConnected()
{
    if (stopping)
        return;
    connected = true;
    feedback->OnCommsUp(GetConnectedPort());
}

void AutoReconnectSerialComms::OnDataReceived(std::vector<unsigned char>& bytes)
{
    if (stopping)
        return;
    try {
        received(bytes); // without the mutex: handlers take the datalink's lock and call Send
    } catch (const std::exception& error) {
        feedback->HandleIrrecoverableCommsError(error.what());
    }
}

void AutoReconnectSerialComms::OnCommsError(CommsConnection* connection, const std::exception& error)
{
    if (stopping)
        return;
    Lock lock(mutex);
    if (stopping || connection != portThread.get())
        return; // a port thread already dropped
    // Closed now, not at the next timer pass: while the failed device stays open, a USB adapter
    // that resets can come back under another device number.
    std::unique_ptr<SerialCommsThread> failed = std::move(portThread);
    if (connected) {
        feedback->OnCommsDown(failed->Settings().portNumber, error.what());
        connected = false;
    }
    StartTimer(RetryMs);
    lock.unlock();
    failed.reset(); // on its own worker, inside the failure report: nothing to wait for
}

void AutoReconnectSerialComms::StartTimer(unsigned ms)
{
    ++timerStarts;
    timer->Start(ms);
}

AutoReconnectSerialComms::slot_type AutoReconnectSerialComms::ReceiveSlot()
{
    slot_type slot([this](std::vector<unsigned char>& bytes) { OnDataReceived(bytes); });
    slot.track(lifeline);
    return slot;
}
