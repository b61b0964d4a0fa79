#pragma once

#include <exception>

class CommsConnection;

// Hears that a connection's worker failed. Called on that worker's thread, without the
// connection's lock; the connection may be destroyed from inside the call.
class ICommsConnectionFeedback {
public:
    virtual void OnCommsError(CommsConnection* connection, const std::exception& error) = 0;

protected:
    ~ICommsConnectionFeedback() = default;
};
