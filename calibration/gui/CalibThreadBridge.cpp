#include "calibration/gui/CalibThreadBridge.h"

#include "calibration/ThrowError.h"
#include "calibration/gui/CalibTextFromBytes.h"
#include "calibration/gui/CalibrationWidget.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <boost/make_shared.hpp>
#include <boost/thread/future.hpp>

namespace {

void Check(bool invoked)
{
    if (!invoked)
        ThrowError("QMetaObject::invokeMethod() failed");
}

// Asks on the GUI thread and waits, interruptibly, for the answer.
template <typename Ask>
bool AskWindow(const QPointer<CalibrationWidget>& guard, const std::shared_ptr<const bool>& wanted, Ask ask)
{
    auto answer = boost::make_shared<boost::promise<bool>>();
    boost::future<bool> reply = answer->get_future();
    // Run by the application object, not the window: the window may go while the question is
    // open, and one gone before the question was asked answers false. Cancel delivers only the
    // window's own calls: a question of a cancelled run, whose thread no longer waits for the
    // answer, may still come after it, and is not shown.
    const bool posted = QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [guard, wanted, answer, ask]() {
            try {
                answer->set_value(guard && *wanted ? ask(guard.data()) : false);
            } catch (...) {
                answer->set_exception(boost::current_exception());
            }
        },
        Qt::QueuedConnection);
    if (!posted)
        return false;
    reply.wait();
    try {
        return reply.get();
    } catch (const boost::broken_promise&) {
        return false;
    }
}

} // namespace

CalibThreadBridge::CalibThreadBridge(CalibrationWidget* window, const QPointer<CalibrationWidget>& guard,
                                     std::shared_ptr<const bool> questionsWanted, const std::string* stage,
                                     std::atomic<bool>* storeBegun)
    : window(window), guard(guard), questionsWanted(std::move(questionsWanted)), stage(stage), storeBegun(storeBegun)
{
}

void CalibThreadBridge::ReportNewCalibVal(int ioPointIndex, double rawVal)
{
    Check(QMetaObject::invokeMethod(window, "HandleNewCalibVal", Qt::AutoConnection, Q_ARG(int, path),
                                    Q_ARG(int, ioPointIndex), Q_ARG(int, refPoint), Q_ARG(double, theoreticalVal),
                                    Q_ARG(double, rawVal)));
}

void CalibThreadBridge::PostLogLine(const std::string& line)
{
    if (!logCommitted && stage && *stage == StoreStage) {
        if (storeBegun)
            storeBegun->store(true);
        Check(QMetaObject::invokeMethod(window, "CommitRunLog", Qt::AutoConnection));
        logCommitted = true;
    }
    Check(
        QMetaObject::invokeMethod(window, "AddLogLine", Qt::AutoConnection, Q_ARG(QString, CalibTextFromBytes(line))));
}

bool CalibThreadBridge::AwaitJumpersForCurrent()
{
    return AskWindow(guard, questionsWanted,
                     [](CalibrationWidget* target) { return target->AwaitJumpersForCurrent(); });
}

bool CalibThreadBridge::OutputCurrentCalibFailed(const std::string& errorMsg)
{
    const QString text = CalibTextFromBytes(errorMsg);
    return AskWindow(guard, questionsWanted,
                     [text](CalibrationWidget* target) { return target->OutputCurrentCalibFailed(text); });
}

void CalibThreadBridge::CalibrationFinishedWithSuccess()
{
    QMetaObject::invokeMethod(window, "CalibrationFinishedWithSuccess", Qt::AutoConnection);
}

void CalibThreadBridge::CalibrationFinishedWithError(const std::string& message)
{
    QMetaObject::invokeMethod(window, "CalibrationFinishedWithError", Qt::AutoConnection,
                              Q_ARG(QString, CalibTextFromBytes(message)));
}
