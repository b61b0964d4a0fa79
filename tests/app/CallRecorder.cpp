/*
 * Record logs each call and flags one that arrives off the GUI thread. Retire logs before deleting
 * itself, because nothing may touch it afterwards.
 */
#include "tests/app/CallRecorder.h"

#include <QCoreApplication>
#include <QThread>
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
    delete this;
}

void ThrowingObject::Throw()
{
    throw std::runtime_error("Irrecoverable comms handling error: port <b>gone</b>");
}
