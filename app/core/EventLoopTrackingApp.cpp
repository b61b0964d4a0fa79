#include "app/core/EventLoopTrackingApp.h"

#include "app/core/TopLevelErrorHandler.h"

#include <QMetaObject>
#include <QThread>
#include <exception>
#include <stdexcept>

namespace {

// Counts one dispatch level for as long as it lives.
class DispatchLevel {
public:
    DispatchLevel(int& depth, int& windowDepth, bool windowLevel)
        : m_depth(depth), m_windowDepth(windowDepth), m_windowLevel(windowLevel)
    {
        ++m_depth;
        if (m_windowLevel)
            ++m_windowDepth;
    }
    ~DispatchLevel()
    {
        --m_depth;
        if (m_windowLevel)
            --m_windowDepth;
    }
    DispatchLevel(const DispatchLevel&) = delete;
    DispatchLevel& operator=(const DispatchLevel&) = delete;

private:
    int& m_depth;
    int& m_windowDepth;
    bool m_windowLevel;
};

// An error must not unwind through Qt's dispatch. On the GUI thread it ends the program here;
// from another thread the box is shown by the GUI thread.
void HandOverUncaughtError(const QString& text, bool onGuiThread)
{
    if (onGuiThread)
        TopLevelErrorHandler::ShowAndExit(text);
    TopLevelErrorHandler::RaiseFromWorker(text);
}

QString CurrentErrorText()
{
    try {
        throw;
    } catch (const std::exception& e) {
        return QString::fromLatin1(e.what());
    } catch (...) {
        return QStringLiteral("unknown exception");
    }
}

} // namespace

EventLoopTrackingApp::EventLoopTrackingApp(int& argc, char** argv) : QApplication(argc, argv)
{
}

EventLoopTrackingApp::~EventLoopTrackingApp()
{
    m_deferredCalls.clear(); // held calls go unrun
}

bool EventLoopTrackingApp::IsGuiThread() const
{
    return QThread::currentThread() == thread();
}

bool EventLoopTrackingApp::notify(QObject* receiver, QEvent* event)
{
    const bool onGuiThread = IsGuiThread();
    try {
        // In the fatal path nothing runs but the critical box.
        if (TopLevelErrorHandler::FatalPathStarted() && (!onGuiThread || !TopLevelErrorHandler::MayDispatch(receiver)))
            return false;
        if (!onGuiThread)
            return QApplication::notify(receiver, event);
        bool result = false;
        {
            DispatchLevel level(m_notifyDepth, m_windowNotifyDepth, receiver && receiver->isWindowType());
            result = QApplication::notify(receiver, event);
        }
        if (m_notifyDepth == 0 && !m_draining && !m_deferredCalls.empty())
            RunHeldCalls();
        return result;
    } catch (...) {
        HandOverUncaughtError(CurrentErrorText(), onGuiThread);
        return false;
    }
}

void EventLoopTrackingApp::CallSlotWhenSafe(const QtSlotCallPackage& call)
{
    auto* app = qobject_cast<EventLoopTrackingApp*>(QCoreApplication::instance());
    if (!app)
        throw std::runtime_error("EventLoopTrackingApp not in use");
    if (!app->IsGuiThread()) {
        // The depth and the queue belong to the GUI thread; decide there, and only if the GUI
        // thread has not destroyed the target meanwhile.
        const QPointer<QObject> target(call.Target());
        QMetaObject::invokeMethod(
            app,
            [app, target, call]() {
                if (target)
                    app->QueueOrInvoke(call);
            },
            Qt::QueuedConnection);
        return;
    }
    app->QueueOrInvoke(call);
}

void EventLoopTrackingApp::QueueOrInvoke(const QtSlotCallPackage& call)
{
    if (TopLevelErrorHandler::FatalPathStarted())
        return;
    if (NestingDepth() <= 1) {
        call.Invoke();
        return;
    }
    QObject* target = call.Target();
    if (target)
        connect(target, &QObject::destroyed, this, &EventLoopTrackingApp::OnSlotOwnerDestroyed, Qt::UniqueConnection);
    m_deferredCalls.push_back(HeldCall{QPointer<QObject>(target), call});
}

void EventLoopTrackingApp::RunHeldCalls()
{
    struct DrainFlag {
        bool& flag;
        explicit DrainFlag(bool& flag) : flag(flag) { flag = true; }
        ~DrainFlag() { flag = false; }
    } draining(m_draining);

    // Calls asked for while one runs see depth 0 and run at once, unless nested; nested ones
    // are appended and run in this same drain.
    while (!m_deferredCalls.empty() && !TopLevelErrorHandler::FatalPathStarted()) {
        HeldCall next = m_deferredCalls.front();
        m_deferredCalls.pop_front();
        if (next.target)
            next.call.Invoke();
    }
}

void EventLoopTrackingApp::OnSlotOwnerDestroyed(QObject* slotOwner)
{
    m_deferredCalls.remove_if([slotOwner](const HeldCall& held) { return held.call.Target() == slotOwner; });
}
