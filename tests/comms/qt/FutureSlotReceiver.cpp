/*
 * Records as text what each delivered future yields, so tests can compare values and error types;
 * each slot first checks that it is running on the receiver's own thread.
 */
#include "tests/comms/qt/FutureSlotReceiver.h"

#include "comms/modbus/ModbusError.h"

#include <QThread>

void FutureSlotReceiver::NoteThread()
{
    // thread() is the object's affinity thread; a single call from any other thread clears the
    // flag for the rest of the test.
    if (QThread::currentThread() != thread())
        allOnOwnThread = false;
}

void FutureSlotReceiver::HandleSnapshotGathered(FuturePtr<void>::type fut)
{
    NoteThread();
    try {
        // get() rethrows a stored exception, and the clauses below turn it into a line that names
        // its type.
        fut->get();
        results.push_back("void: done");
    } catch (const Modbus::TimeoutError& e) {
        results.push_back(std::string("void: TimeoutError ") + e.what());
    } catch (const std::exception& e) {
        results.push_back(std::string("void: other error ") + e.what());
    }
}

void FutureSlotReceiver::HandleParamValuesGathered(FuturePtr<std::vector<std::string>>::type fut)
{
    NoteThread();
    try {
        std::string joined = "strings:";
        // Each value is appended after one space: {"1.50", "On"} becomes "strings: 1.50 On".
        for (const std::string& value : fut->get())
            joined += " " + value;
        results.push_back(joined);
    } catch (const Modbus::Error& e) {
        results.push_back(std::string("strings: Modbus::Error ") + e.what());
    } catch (const std::exception& e) {
        results.push_back(std::string("strings: other error ") + e.what());
    }
}
