#include "app/core/TopLevelErrorHandler.h"

#include "comms/modbus/ModbusMasterDatalink.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QWindow>
#include <QtGlobal>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

// The fatal path's state. The flag and the worker's error are shared between threads; the box
// belongs to the GUI thread.
struct FatalState {
    std::atomic<bool> started{false};
    std::mutex mutex;
    bool workerErrorWaiting = false;
    QString workerError;

    QPointer<QWidget> box;
    bool buildingBox = false;
};

FatalState& State()
{
    static FatalState state;
    return state;
}

bool BelongsToBox(QObject* receiver, QWidget* box)
{
    QWindow* boxWindow = box->windowHandle();
    for (QObject* object = receiver; object; object = object->parent()) {
        if (object == box || (boxWindow && object == boxWindow))
            return true;
    }
    return false;
}

void RunBox(const QString& errorText)
{
    FatalState& state = State();
    const QString text = QStringLiteral("Unexpected critical error: ") + errorText;
    qCritical().noquote() << text;
    // While the box is built only its own events are sent; they must reach it.
    state.buildingBox = true;
    QMessageBox box(QMessageBox::Critical, QString(), text, QMessageBox::Ok, nullptr);
    box.setTextFormat(Qt::PlainText); // error texts may carry card texts
    state.box = &box;
    state.buildingBox = false;
    box.exec();
}

} // namespace

void TopLevelErrorHandler::Begin(const QString* workerErrorText)
{
    FatalState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.started.load())
        EndAtOnce();
    if (workerErrorText) {
        state.workerError = *workerErrorText;
        state.workerErrorWaiting = true;
    }
    state.started.store(true);
    // Work already running on other threads (a gather, a calibration run) must not go on
    // writing to the card while the box is up.
    ModbusMasterDatalink::HaltAllTraffic();
}

void TopLevelErrorHandler::EndAtOnce()
{
    std::fflush(nullptr);
    // No unwinding and no destructors: the error may have left any object half-changed, and
    // nothing may be written to the card after it.
    std::_Exit(ExitCode);
}

void TopLevelErrorHandler::ShowCriticalBox(const QString& errorText)
{
    Begin(nullptr);
    RunBox(errorText);
}

void TopLevelErrorHandler::ShowAndExit(const QString& errorText)
{
    ShowCriticalBox(errorText);
    EndAtOnce();
}

void TopLevelErrorHandler::RaiseFromWorker(const QString& errorText)
{
    Begin(&errorText);
    // Wakes the GUI thread, whose next dispatch shows the box.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, []() {}, Qt::QueuedConnection);
}

bool TopLevelErrorHandler::FatalPathStarted()
{
    return State().started.load();
}

bool TopLevelErrorHandler::MayDispatch(QObject* receiver)
{
    FatalState& state = State();
    if (!state.started.load())
        return true;
    QString workerError;
    bool workerErrorWaiting = false;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        std::swap(workerErrorWaiting, state.workerErrorWaiting);
        workerError.swap(state.workerError);
    }
    if (workerErrorWaiting) {
        RunBox(workerError);
        EndAtOnce();
    }
    if (state.buildingBox)
        return true;
    if (state.box && BelongsToBox(receiver, state.box))
        return true;
    // The windowing system's connection may be watched by one; the program itself has none.
    return qobject_cast<QSocketNotifier*>(receiver) != nullptr;
}
