#pragma once

#include "comms/qt/QtSlotCallPackage.h"

#include <QApplication>
#include <QPointer>
#include <list>

// The application object. It counts how deeply event dispatch is nested on the GUI thread, so
// that a slot call asked for inside a nested dispatch (a modal dialog's loop above all) is held
// and made once the outermost dispatch has returned. It also stops every error thrown by an
// event handler or slot at the dispatch and hands it to the top-level handler; from then on it
// dispatches nothing but that handler's box.
class EventLoopTrackingApp : public QApplication {
    Q_OBJECT
public:
    EventLoopTrackingApp(int& argc, char** argv);
    ~EventLoopTrackingApp() override;

    bool notify(QObject* receiver, QEvent* event) override;

    // Makes the call at once at the outermost dispatch level, otherwise holds it. Throws
    // std::runtime_error "EventLoopTrackingApp not in use" under another application class.
    // Asked for from another thread, the call is decided on the GUI thread and dropped if its
    // target has been destroyed by then. In the fatal path every call is dropped.
    static void CallSlotWhenSafe(const QtSlotCallPackage& call);

private slots:
    void OnSlotOwnerDestroyed(QObject* slotOwner);

private:
    struct HeldCall {
        QPointer<QObject> target; // a call never runs on a destroyed target
        QtSlotCallPackage call;
    };

    void QueueOrInvoke(const QtSlotCallPackage& call);
    void RunHeldCalls();
    bool IsGuiThread() const;
    // Dispatch levels that count towards nesting. Qt 6 delivers input to a widget through its
    // window first; that extra level says nothing about nesting, so it is left out.
    int NestingDepth() const { return m_notifyDepth - m_windowNotifyDepth; }

    int m_notifyDepth = 0;
    int m_windowNotifyDepth = 0;
    bool m_draining = false;
    std::list<HeldCall> m_deferredCalls;
};
