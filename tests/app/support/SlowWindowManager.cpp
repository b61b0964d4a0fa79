/*
 * Acts as a minimal window manager for tests. The constructor connects to the X server, asks for
 * substructure redirect on the root window, and only then starts Loop on its own thread. Loop maps
 * windows as they ask, and either applies or queues each configure request depending on m_holding.
 * Hold, Release, Held and ApplyOldest run on the caller's thread and share m_holding and m_held
 * with Loop under m_mutex. Configure requests reach the server from either thread only while that
 * mutex is held. The destructor stops and joins the thread before it closes the connection.
 */
#include "tests/app/support/SlowWindowManager.h"

#include <cstdlib>
#include <memory>
#include <poll.h>

namespace {

using EventPtr = std::unique_ptr<xcb_generic_event_t, decltype(&std::free)>;

// A configure request's values in the order of its mask's bits, as xcb_configure_window takes them.
int ValuesOf(const xcb_configure_request_event_t& event, std::uint32_t* values)
{
    // values needs room for seven entries, one per configurable field, and Request::values has
    // exactly seven. The mask's bits are tested from x up to stack mode, so a mask with only width
    // and height gives count 2, values[0] = width, values[1] = height.
    int count = 0;
    if (event.value_mask & XCB_CONFIG_WINDOW_X)
        values[count++] = static_cast<std::uint32_t>(event.x);
    if (event.value_mask & XCB_CONFIG_WINDOW_Y)
        values[count++] = static_cast<std::uint32_t>(event.y);
    if (event.value_mask & XCB_CONFIG_WINDOW_WIDTH)
        values[count++] = event.width;
    if (event.value_mask & XCB_CONFIG_WINDOW_HEIGHT)
        values[count++] = event.height;
    if (event.value_mask & XCB_CONFIG_WINDOW_BORDER_WIDTH)
        values[count++] = event.border_width;
    if (event.value_mask & XCB_CONFIG_WINDOW_SIBLING)
        values[count++] = event.sibling;
    if (event.value_mask & XCB_CONFIG_WINDOW_STACK_MODE)
        values[count++] = event.stack_mode;
    return count;
}

} // namespace

SlowWindowManager::SlowWindowManager()
{
    // A null display name makes xcb use the DISPLAY environment variable.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    // xcb_connect returns a connection object even when it fails, so that object is still
    // disconnected; m_connection stays null and Running() reports false.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return;
    }
    // This uses the root of the first screen listed in the server's setup.
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // The server lets only one client select substructure redirect on a window. The checked
    // request with xcb_request_check waits for the server's answer, so a refusal is seen here
    // rather than as a later error event.
    xcb_generic_error_t* error =
        xcb_request_check(connection, xcb_change_window_attributes_checked(connection, root, XCB_CW_EVENT_MASK, &mask));
    if (error) { // another manager holds the redirect
        std::free(error);
        xcb_disconnect(connection);
        return;
    }
    // m_connection is set before the thread starts, because Loop uses it at once.
    m_connection = connection;
    m_thread = boost::thread([this]() { Loop(); });
}

SlowWindowManager::~SlowWindowManager()
{
    // The constructor gave up, so there is no thread to join and no connection to close.
    if (!m_connection)
        return;
    // Loop checks this flag at least every 10 ms, so the join returns soon.
    m_stopping = true;
    m_thread.join();
    // The disconnect comes after the join, so the thread never touches a closed connection.
    xcb_disconnect(m_connection);
}

void SlowWindowManager::Hold()
{
    boost::lock_guard<boost::mutex> lock(m_mutex);
    m_holding = true;
}

void SlowWindowManager::Release()
{
    boost::lock_guard<boost::mutex> lock(m_mutex);
    m_holding = false;
    // The lock stays held while the queue drains, so Loop cannot apply a newer request between two
    // kept ones, and order is kept.
    for (const Request& request : m_held)
        Apply(request);
    m_held.clear();
}

std::size_t SlowWindowManager::Held() const
{
    boost::lock_guard<boost::mutex> lock(m_mutex);
    return m_held.size();
}

bool SlowWindowManager::ApplyOldest()
{
    boost::lock_guard<boost::mutex> lock(m_mutex);
    if (m_held.empty())
        return false;
    // Loop pushes to the back, so the front is the oldest.
    Apply(m_held.front());
    m_held.pop_front();
    return true;
}

void SlowWindowManager::Apply(const Request& request)
{
    // Every caller holds m_mutex. xcb buffers requests, so the flush sends this one now rather
    // than with some later request.
    xcb_configure_window(m_connection, request.window, request.mask, request.values);
    xcb_flush(m_connection);
}

void SlowWindowManager::Loop()
{
    // Waits for the connection's socket to become readable.
    pollfd wait{xcb_get_file_descriptor(m_connection), POLLIN, 0};
    while (!m_stopping) {
        // xcb_poll_for_event does not block, and it returns heap memory, which EventPtr frees with
        // std::free.
        EventPtr event(xcb_poll_for_event(m_connection), &std::free);
        if (!event) {
            // No event plus an error means the connection broke, so the loop ends and the thread
            // finishes.
            if (xcb_connection_has_error(m_connection))
                return;
            ::poll(&wait, 1, 10); // looks at the stop flag at least this often
            continue;
        }
        // The high bit marks an event delivered through SendEvent; clearing it handles those like
        // the server's own events.
        const auto type = static_cast<std::uint8_t>(event->response_type & ~0x80);
        if (type == XCB_MAP_REQUEST) {
            xcb_map_window(m_connection, reinterpret_cast<xcb_map_request_event_t*>(event.get())->window);
            xcb_flush(m_connection);
        } else if (type == XCB_CONFIGURE_REQUEST) {
            const auto& asked = *reinterpret_cast<xcb_configure_request_event_t*>(event.get());
            // The values start zeroed; ValuesOf fills only the first count of them.
            Request request{asked.window, asked.value_mask, {}, 0};
            request.count = ValuesOf(asked, request.values);
            // The lock covers only the choice between keeping the request and applying it, and the
            // apply itself.
            boost::lock_guard<boost::mutex> lock(m_mutex);
            if (m_holding)
                m_held.push_back(request);
            else
                Apply(request);
        }
    }
}
