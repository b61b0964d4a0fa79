#include "comms/async/IoServiceThread.h"

IoServiceThread::IoServiceThread()
    : work(boost::asio::make_work_guard(ioService))
    , thread([this]() { ioService.run(); })
{
}

IoServiceThread::~IoServiceThread()
{
    work.reset();
    if (thread.joinable())
        thread.join();
}
