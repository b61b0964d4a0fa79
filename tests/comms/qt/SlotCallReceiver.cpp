/*
 * Slot bodies for the test receiver, each appending its name and arguments to calls as text,
 * together with the storage for the live-copy counter.
 */
#include "tests/comms/qt/SlotCallReceiver.h"

// Tests compare this count before and after their work, never against a fixed number.
std::atomic<int> LiveCounter::live{0};

void SlotCallReceiver::ResetToBeginning(bool forceFullReset, int errorCode)
{
    calls.push_back(std::string("ResetToBeginning(") + (forceFullReset ? "true" : "false") + "," +
                    std::to_string(errorCode) + ")");
}

void SlotCallReceiver::CreateCardWidget()
{
    calls.push_back("CreateCardWidget()");
}

void SlotCallReceiver::TakeCounter(LiveCounter counter)
{
    calls.push_back("TakeCounter(" + std::to_string(counter.value) + ")");
}

void SlotCallReceiver::TakeText(QString text)
{
    calls.push_back("TakeText(" + text.toStdString() + ")");
}
