#pragma once

#include "comms/serial/CommsConnection.h"
#include "comms/serial/SerialSettings.h"
#include "platform/SerialDeviceRoots.h"

#include <stdexcept>
#include <string>

// A connection on one COM port, opened by number for exclusive use and set up raw with the
// given line; its worker runs from construction on. A port that another program holds
// exclusively or under a live UUCP lock file is refused. Line breaks are reported where the
// driver counts them. Closing discards output still queued.
class SerialCommsThread : public CommsConnection {
public:
    class IFeedback : public ICommsConnectionFeedback {
    public:
        // On the worker thread with the connection's lock held: return at once.
        virtual void OnBreakDetected() {}

    protected:
        ~IFeedback() = default;
    };

    class Error : public std::runtime_error {
    public:
        explicit Error(const std::string& text, int errorNumber = 0)
            : std::runtime_error(text), errorNumber(errorNumber)
        {
        }
        // The errno of a refused open, 0 for other failures.
        int ErrorNumber() const { return errorNumber; }

    private:
        int errorNumber;
    };

    // Throws Error "Requested port is unavailable (error-code N)", which carries N, or "Failed
    // to init comm port"; nothing stays open then.
    SerialCommsThread(const SerialSettings& settings, IFeedback* feedback,
                      const SerialDeviceRoots& roots = SerialDeviceRoots());
    ~SerialCommsThread() override;

    const SerialSettings& Settings() const { return settings; }

    // The device node of COMn under the device root; empty name part when n names no device.
    static std::string DevicePath(int portNumber, const SerialDeviceRoots& roots);

protected:
    bool HandleSignalled(const pollfd& signalled) override;

private:
    struct OpenedPort {
        UniqueFd fd;
        bool breaksCounted = false;
        unsigned breaks = 0;
    };

    SerialCommsThread(OpenedPort port, const SerialSettings& settings, IFeedback* feedback);
    static OpenedPort OpenPort(const SerialSettings& settings, const SerialDeviceRoots& roots);
    void CheckForBreak();

    IFeedback* feedback;
    SerialSettings settings;
    bool breaksCounted;
    unsigned breaks;
};
