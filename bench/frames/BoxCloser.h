#pragma once

#include "bench/frames/StepLog.h"

#include <QEvent>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QTimer>

// Moves each message box to the screen's corner as it shows, away from the main window whose
// pictures are taken, and presses its button after a moment, as a user would.
class BoxCloser : public QObject {
public:
    BoxCloser(StepLog& log, int delayMs) : m_log(log), m_delayMs(delayMs) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* box = qobject_cast<QMessageBox*>(watched);
        if (!box || event->type() != QEvent::Show)
            return false;
        box->move(0, 0);
        m_log.Note("box-shown " + box->text().left(40).simplified().replace(' ', '_').toStdString());
        QPointer<QMessageBox> shown(box);
        QTimer::singleShot(m_delayMs, box, [this, shown]() {
            if (!shown)
                return;
            m_log.Note("box-closed");
            shown->accept();
        });
        return false;
    }

private:
    StepLog& m_log;
    int m_delayMs;
};
