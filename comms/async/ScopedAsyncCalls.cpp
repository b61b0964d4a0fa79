#include "comms/async/ScopedAsyncCalls.h"

ScopedAsyncCalls::~ScopedAsyncCalls()
{
    // An owner asked to stop after its last wait still waits here: a join that threw from this
    // destructor would end the program.
    boost::this_thread::disable_interruption noInterruption;
    // Never join under the lock: a finishing call takes it to unlist itself.
    for (;;) {
        std::list<CallThread> running;
        {
            boost::lock_guard<boost::recursive_mutex> lock(mutex);
            running.swap(calls);
        }
        if (running.empty())
            break;
        while (!running.empty())
            running.pop_front(); // interrupts and joins that thread
    }
}

void ScopedAsyncCalls::RemoveCurrentThread()
{
    boost::lock_guard<boost::recursive_mutex> lock(mutex);
    const boost::thread::id self = boost::this_thread::get_id();
    for (auto it = calls.begin(); it != calls.end(); ++it) {
        if (it->get_id() == self) {
            it->detach();
            calls.erase(it);
            return;
        }
    }
}
