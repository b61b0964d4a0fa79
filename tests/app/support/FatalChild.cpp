/*
 * Runs the child process of a fatal-path test and reports what it sees on standard output. An
 * event filter on the application catches the first message box shown, prints its details,
 * schedules an OK press after BoxUpMs and, in the "second-error" case, a throw from a timer the
 * box owns. A 5 ms ticker prints each tick and asks for two Record calls per tick; at tick 3 it
 * starts the named case's error on the GUI thread, on a worker thread or inside a held call. In
 * "second-error-worker", a Handshake lets the worker's handler report that it is running and then
 * wait until the box is up. A 10 s timer ends the loop with code 1, so the child cannot hang.
 */
#include "tests/app/support/FatalChild.h"

#include "app/core/EventLoopTrackingApp.h"
#include "tests/app/support/CallRecorder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <string>

namespace {

void Print(const std::string& line)
{
    std::cout << line << std::endl;
}

bool Is(const char* errorCase, const char* name)
{
    return std::strcmp(errorCase, name) == 0;
}

// Between the GUI thread and the worker whose handler raises the second error.
struct Handshake {
    std::mutex mutex;
    std::condition_variable changed;
    // Set by the worker once its handler runs; the ticker polls it to know when to raise the first
    // error on the GUI thread.
    bool workerWaiting = false;
    // Set by the BoxWatcher when the box shows; the worker's wait predicate reads it.
    bool boxShown = false;

    // Takes the lock because the worker thread writes the flag.
    bool WorkerWaiting()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return workerWaiting;
    }
};

// A single-shot timer owned by the box: under the box only the box's own objects get events.
void AfterMs(QWidget* box, int ms, const std::function<void()>& action)
{
    auto* timer = new QTimer(box);
    timer->setSingleShot(true);
    // With the box as context, the connection is dropped if the box is destroyed before the timer
    // fires.
    QObject::connect(timer, &QTimer::timeout, box, action);
    timer->start(ms);
}

// Sees the critical box through the application's event filter, which runs for the events that
// are still dispatched.
class BoxWatcher : public QObject {
public:
    BoxWatcher(const char* errorCase, Handshake& handshake) : m_case(errorCase), m_handshake(handshake) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* box = qobject_cast<QMessageBox*>(watched);
        // Only the first Show of any message box is reported; all other events and objects pass
        // through, and returning false never stops an event.
        if (!box || event->type() != QEvent::Show || m_seen)
            return false;
        m_seen = true;
        Print(std::string("BOX icon=") + (box->icon() == QMessageBox::Critical ? "critical" : "other") + " title=[" +
              box->windowTitle().toStdString() + "] text=[" + box->text().toStdString() + "] plain=" +
              std::to_string(box->textFormat() == Qt::PlainText) + " buttons=" + std::to_string(box->buttons().size()) +
              " ok=" + std::to_string(box->button(QMessageBox::Ok) != nullptr) +
              " parent=" + (box->parentWidget() ? "some" : "none"));
        // Pressing OK closes the box after BoxUpMs; any ticks printed before "PRESS OK" show that
        // timers still ran under the box.
        AfterMs(box, FatalChild::BoxUpMs, [box]() {
            Print("PRESS OK");
            box->button(QMessageBox::Ok)->click();
        });
        if (Is(m_case, "second-error")) {
            // A zero delay throws from the box's own event loop at its first timer pass, while the
            // box is up.
            AfterMs(box, 0, []() {
                Print("SECOND ERROR");
                throw std::runtime_error("second error");
            });
        }
        {
            // The flag is written under the lock so the worker's predicate sees it; the notify
            // comes after the lock is released.
            std::lock_guard<std::mutex> lock(m_handshake.mutex);
            m_handshake.boxShown = true;
        }
        m_handshake.changed.notify_all();
        return false;
    }

private:
    const char* m_case;
    Handshake& m_handshake;
    bool m_seen = false;
};

// The queued call runs later from the event loop rather than inside the caller, so the error
// leaves event dispatch.
void InvokeQueued(QObject* target, const char* slot)
{
    QMetaObject::invokeMethod(target, slot, Qt::QueuedConnection);
}

} // namespace

int FatalChild::Run(const char* errorCase)
{
    Handshake handshake;
    BoxWatcher watcher(errorCase, handshake);
    // Installed before the ticker starts, so the box of the first error cannot be missed.
    qApp->installEventFilter(&watcher);

    PrintingRecorder recorder;
    ThrowingObject thrower;
    QThread worker;
    ThrowingObject workerThrower;
    // Moved before the thread starts; queued calls to workerThrower then run on the worker thread.
    workerThrower.moveToThread(&worker);
    worker.start();
    const bool secondFromWorker = Is(errorCase, "second-error-worker");
    if (secondFromWorker) {
        // Already running when the first error comes; throws once the box is up.
        workerThrower.beforeThrow = [&handshake]() {
            std::unique_lock<std::mutex> lock(handshake.mutex);
            handshake.workerWaiting = true;
            handshake.changed.notify_all();
            // The predicate returns true once boxShown is set; after 10 s the handler goes on
            // anyway, so the worker cannot block forever.
            handshake.changed.wait_for(lock, std::chrono::seconds(10), [&] { return handshake.boxShown; });
            Print("SECOND ERROR");
        };
    }

    int tick = 0;
    // Ensures the GUI thread's first error is queued only once, even though the worker stays
    // waiting over several ticks.
    bool firstErrorAsked = false;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&]() {
        ++tick;
        Print("TICK " + std::to_string(tick));
        // Tick n asks for Record(n) through CallSlotWhenSafe and Record(1000 + n) queued, so at
        // tick 2 the output can show "CALL 2" and "CALL 1002" from the two paths.
        EventLoopTrackingApp::CallSlotWhenSafe(QtSlotCallPackage(&recorder, "Record", Q_ARG(int, tick)));
        QMetaObject::invokeMethod(&recorder, "Record", Qt::QueuedConnection, Q_ARG(int, 1000 + tick));
        // The worker reports waiting only after tick 3 queued its Throw, so the GUI error comes
        // while the worker's handler is already running.
        if (secondFromWorker && !firstErrorAsked && handshake.WorkerWaiting()) {
            firstErrorAsked = true;
            InvokeQueued(&thrower, "Throw");
        }
        // Every case starts its error at tick 3; earlier ticks only show the calls working.
        if (tick != 3)
            return;
        if (Is(errorCase, "slot") || Is(errorCase, "second-error")) {
            InvokeQueued(&thrower, "Throw");
        } else if (Is(errorCase, "worker-thread") || secondFromWorker) {
            InvokeQueued(&workerThrower, "Throw");
        } else if (Is(errorCase, "held-call")) {
            // Held under a modal dialog, it throws when run after the dialog has closed; the
            // call held after it never runs.
            QTimer::singleShot(0, [&]() {
                // Lives on the stack of this callback; exec below runs a nested modal loop that
                // the dialog's timer runs inside.
                QDialog dialog;
                QTimer::singleShot(0, &dialog, [&]() {
                    EventLoopTrackingApp::CallSlotWhenSafe(QtSlotCallPackage(&thrower, "Throw"));
                    EventLoopTrackingApp::CallSlotWhenSafe(QtSlotCallPackage(&recorder, "Record", Q_ARG(int, 999)));
                    Print("HELD");
                    // Accepting ends exec, so the held calls can run once the dialog has closed.
                    dialog.accept();
                });
                dialog.exec();
            });
        }
    });
    ticker.start(5);

    // Code 1 marks that the error never ended the loop within 10 s.
    QTimer::singleShot(10000, []() { QCoreApplication::exit(1); });
    // Reached only when the error did not end the process; the printed code is what the parent
    // sees.
    const int code = QApplication::exec();
    Print("EVENT LOOP RETURNED " + std::to_string(code));
    // The thread is stopped and joined before the QThread object is destroyed at the end of scope.
    worker.quit();
    worker.wait();
    return code;
}
