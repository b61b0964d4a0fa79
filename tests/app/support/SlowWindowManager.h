#pragma once

#include <atomic>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <xcb/xcb.h>

// A window manager on an X server of its own, on a connection and thread of its own: it maps every
// window that asks and applies each configure request as asked. While held it keeps the requests
// instead, to apply them one at a time when told, in the order they came: a manager that answers
// slowly. No frames, no focus.
class SlowWindowManager {
public:
    SlowWindowManager();
    ~SlowWindowManager();
    SlowWindowManager(const SlowWindowManager&) = delete;
    SlowWindowManager& operator=(const SlowWindowManager&) = delete;

    // False where another window manager runs or no X server is reached.
    bool Running() const { return m_connection != nullptr; }
    // Keeps the configure requests from now on.
    void Hold();
    // Applies the kept requests, and each later one at once.
    void Release();
    std::size_t Held() const;
    // Applies the oldest kept request; false if none is kept.
    bool ApplyOldest();

private:
    struct Request {
        std::uint32_t window;
        std::uint16_t mask;
        std::uint32_t values[7];
        int count;
    };

    void Loop();
    void Apply(const Request& request);

    xcb_connection_t* m_connection = nullptr;
    mutable boost::mutex m_mutex;
    bool m_holding = false;
    std::deque<Request> m_held;
    std::atomic<bool> m_stopping{false};
    boost::thread m_thread;
};
