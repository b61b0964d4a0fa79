/*
 * Slot bodies for the test recorders: CallRecorder appends "name n" or "name retired" to the
 * shared log and flags any call that arrives off the application's thread.
 */
#include "tests/app/support/CallRecorder.h"

#include <QCoreApplication>
#include <QThread>
#include <iostream>
#include <stdexcept>

void CallRecorder::Record(int n)
{
    if (QThread::currentThread() != QCoreApplication::instance()->thread())
        ranOffGuiThread = true;
    m_log.push_back(m_name + " " + std::to_string(n));
}

void CallRecorder::Retire()
{
    m_log.push_back(m_name + " retired");
    // The log entry must come first, because no member may be touched after this.
    delete this;
}

void PrintingRecorder::Record(int n)
{
    std::cout << "CALL " << n << std::endl;
}

void ThrowingObject::Throw()
{
    if (beforeThrow)
        beforeThrow();
    throw std::runtime_error("Irrecoverable comms handling error: port <b>gone</b>");
}
