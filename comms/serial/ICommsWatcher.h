#pragma once

#include <cstdint>

// Observes a connection's raw traffic, on its worker thread.
class ICommsWatcher {
public:
    virtual void OnBytesSent(const unsigned char* bytes, std::uint32_t count) = 0;
    virtual void OnBytesReceived(const unsigned char* bytes, std::uint32_t count) = 0;

protected:
    ~ICommsWatcher() = default;
};
