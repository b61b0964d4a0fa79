/*
 * Runs the child side of the fatal-path tests. A timer polls every 5 ms for a visible modal
 * message box, prints its icon, title, text, format, button count and parent to standard output,
 * and clicks its OK button. Meanwhile, Run starts the named throwing case and enters the
 * application's event loop.
 */
#include "tests/app/FatalChild.h"

#include "app/EventLoopTrackingApp.h"
#include "tests/app/CallRecorder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <cstring>
#include <iostream>

namespace {

void ReportBoxes()
{
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible())
        return;
    std::cout << "BOX icon=" << (box->icon() == QMessageBox::Critical ? "critical" : "other")
              << " title=[" << box->windowTitle().toStdString() << "] text=[" << box->text().toStdString()
              << "] plain=" << (box->textFormat() == Qt::PlainText) << " buttons=" << box->buttons().size()
              << " ok=" << (box->button(QMessageBox::Ok) != nullptr)
              << " parent=" << (box->parentWidget() ? "some" : "none") << std::endl;
    box->button(QMessageBox::Ok)->click();
}

} // namespace

int FatalChild::Run(const char* errorCase)
{
    QTimer boxWatch;
    QObject::connect(&boxWatch, &QTimer::timeout, &ReportBoxes);
    boxWatch.start(5);

    ThrowingObject thrower;
    QThread worker;
    ThrowingObject workerThrower;
    // A case name matching none of the three starts nothing, so only the ten-second timeout ends
    // the loop.
    if (std::strcmp(errorCase, "slot") == 0) {
        QMetaObject::invokeMethod(&thrower, "Throw", Qt::QueuedConnection);
    } else if (std::strcmp(errorCase, "held-call") == 0) {
        // Held under a modal dialog, it throws when run after the dialog has closed.
        QTimer::singleShot(0, [&thrower]() {
            QDialog dialog;
            // Queued on the dialog so that it runs inside dialog.exec()'s nested loop, where the
            // call is held instead of run at once.
            QTimer::singleShot(0, &dialog, [&]() {
                EventLoopTrackingApp::CallSlotWhenSafe(QtSlotCallPackage(&thrower, "Throw"));
                std::cout << "HELD" << std::endl;
                dialog.accept();
            });
            dialog.exec();
        });
    } else if (std::strcmp(errorCase, "worker-thread") == 0) {
        workerThrower.moveToThread(&worker);
        worker.start();
        QMetaObject::invokeMethod(&workerThrower, "Throw", Qt::QueuedConnection);
    }
    // Ends the loop with code 1 after ten seconds if nothing else has, so Run returns instead of
    // hanging.
    QTimer::singleShot(10000, []() { QCoreApplication::exit(1); });
    const int code = QApplication::exec();
    std::cout << "EVENT LOOP RETURNED " << code << std::endl;
    // The worker thread is stopped and joined before the QThread goes out of scope, because
    // destroying a running QThread ends the process.
    worker.quit();
    worker.wait();
    return code;
}
