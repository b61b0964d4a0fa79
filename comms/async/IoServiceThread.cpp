#include "comms/async/IoServiceThread.h"

IoServiceThread::IoServiceThread()
    : work(boost::asio::make_work_guard(ioService)), thread([this]() { ioService.run(); })
{
}

IoServiceThread::~IoServiceThread()
{
    // An owner asked to stop after its last wait still waits here: a join that threw from this
    // destructor would end the program.
    boost::this_thread::disable_interruption noInterruption;
    work.reset();
    if (thread.joinable())
        thread.join();
}
