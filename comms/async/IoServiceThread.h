#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/optional.hpp>
#include <boost/thread/thread.hpp>

// An I/O service whose event loop runs on a thread of its own from construction to destruction.
// The destructor lets the handlers still queued run, then joins the thread, even on a thread
// asked to stop.
class IoServiceThread {
public:
    IoServiceThread();
    IoServiceThread(const IoServiceThread&) = delete;
    IoServiceThread& operator=(const IoServiceThread&) = delete;
    ~IoServiceThread();

    boost::asio::io_context& Service() { return ioService; }

private:
    boost::asio::io_context ioService;
    boost::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work;
    boost::thread thread;
};
