/*
 * Opens and sets up a COM port before the base connection exists. The delegating constructor
 * passes OpenPort's descriptor and its starting break count on to CommsConnection, and then starts
 * the worker. Handling of signalled entries adds a check of the driver's break counter after each
 * read, and reports any change through the feedback. Destruction stops the worker before the
 * descriptor is prepared for closing.
 */
#include "comms/serial/SerialCommsThread.h"

#include "platform/ComPortNames.h"
#include "platform/SerialDevice.h"
#include "platform/SystemCallError.h"

#include <boost/chrono/duration.hpp>
#include <boost/thread/thread.hpp>

SerialCommsThread::SerialCommsThread(const SerialSettings& settings, IFeedback* feedback,
                                     const SerialDeviceRoots& roots)
    : SerialCommsThread(OpenPort(settings, roots), settings, feedback)
{
}

SerialCommsThread::SerialCommsThread(OpenedPort port, const SerialSettings& settings, IFeedback* feedback)
    : CommsConnection(std::move(port.fd), feedback),
      feedback(feedback),
      settings(settings),
      breaksCounted(port.breaksCounted),
      breaks(port.breaks)
{
    // If the worker cannot be resumed, it is stopped and queued output is discarded before the
    // error escapes.
    try {
        ResumeWorker();
    } catch (...) {
        StopThread();
        SerialDevice::PrepareToClose(DeviceFd());
        throw;
    }
}

SerialCommsThread::~SerialCommsThread()
{
    // The worker is stopped first, so it no longer writes to the descriptor that is being prepared
    // for closing.
    StopThread();
    // Output still queued would hold up the close, on whichever thread drops the port.
    SerialDevice::PrepareToClose(DeviceFd());
}

std::string SerialCommsThread::DevicePath(int portNumber, const SerialDeviceRoots& roots)
{
    return roots.devRoot + "/" + ComPortNames::DeviceName(portNumber);
}

SerialCommsThread::OpenedPort SerialCommsThread::OpenPort(const SerialSettings& settings,
                                                          const SerialDeviceRoots& roots)
{
    const std::string name = ComPortNames::DeviceName(settings.portNumber);
    // A port number with no device name is refused with ENOENT, which the Error carries.
    if (name.empty())
        throw Error("Requested port is unavailable" + SystemCallError::Suffix(ENOENT), ENOENT);
    SerialDevice device = [&]() {
        try {
            return SerialDevice::OpenExclusive(roots.devRoot + "/" + name, roots.lockRoot);
        } catch (const SystemCallError& error) {
            // The errno of the refused open travels in the Error, so the caller can tell a
            // permission refusal from a busy port.
            throw Error("Requested port is unavailable" + SystemCallError::Suffix(error.ErrorNumber()),
                        error.ErrorNumber());
        }
    }();
    try {
        device.Flush();
        device.Configure(settings.baudRate, settings.parity, settings.stopBits);
        device.RaiseDtrAndRts();
        device.Flush();
    } catch (const std::exception&) {
        // Every setup failure collapses into this one message, with no errno.
        throw Error("Failed to init comm port");
    }
    OpenedPort port;
    try {
        // ReadBreakCount reports whether the driver counts breaks. The count it reads becomes the
        // baseline for CheckForBreak.
        port.breaksCounted = SerialDevice::ReadBreakCount(device.Fd(), port.breaks);
    } catch (const SystemCallError& error) {
        throw Error("Failed to init comm port (2)" + SystemCallError::Suffix(error.ErrorNumber()));
    }
    boost::this_thread::sleep_for(boost::chrono::milliseconds(50)); // let the line settle
    port.fd = device.Release();
    return port;
}

bool SerialCommsThread::HandleSignalled(const pollfd& signalled)
{
    const bool handled = CommsConnection::HandleSignalled(signalled);
    // A break reaches the reader as a zero byte, so the count is checked after each read.
    if (handled && breaksCounted && signalled.fd == DeviceFd() && (signalled.revents & POLLIN))
        CheckForBreak();
    return handled;
}

void SerialCommsThread::CheckForBreak()
{
    unsigned count = breaks;
    try {
        if (!SerialDevice::ReadBreakCount(DeviceFd(), count))
            return;
    } catch (const SystemCallError& error) {
        throw Error(std::string("GetOverlappedResult() returned false") + SystemCallError::Suffix(error.ErrorNumber()));
    }
    // Only a change of the count is reported. For example, a baseline of 2 and a new reading of 3
    // give one report, and two breaks between checks also give just one report.
    if (count != breaks) {
        breaks = count;
        if (feedback)
            feedback->OnBreakDetected();
    }
}
