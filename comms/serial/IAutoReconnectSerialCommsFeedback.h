#pragma once

#include <string>

// The card link's reports to its owner. They come from the link's timer thread or a port
// worker's thread, some while the link's mutex is held: an implementation must not block and
// must not call back into the link synchronously.
class IAutoReconnectSerialCommsFeedback {
public:
    // A port was opened (its COM number) or the simulator was installed (0).
    virtual void OnCommsUp(int port) { (void)port; }
    // Opening the port failed, or the open port failed.
    virtual void OnCommsDown(int port, const std::string& reason)
    {
        (void)port;
        (void)reason;
    }
    virtual void HandleIrrecoverableCommsError(const std::string& message) = 0;

protected:
    ~IAutoReconnectSerialCommsFeedback() = default;
};
