#pragma once

#include "bench/frames/StepLog.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMessageBox>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QTimer>

// Moves each message box to a corner of the screen as it shows, away from the main window whose
// pictures are taken, and presses its button after a moment, as a user would. Under a compositor
// the box is also fully transparent: some window managers (xfwm4) centre a dialog on its parent
// whatever position it asks for.
class BoxCloser : public QObject {
public:
    BoxCloser(StepLog& log, int delayMs) : m_log(log), m_delayMs(delayMs) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* box = qobject_cast<QMessageBox*>(watched);
        if (!box || event->type() != QEvent::Show)
            return false;
        box->move(FarCorner(*box));
        box->setWindowOpacity(0.0);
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
    // The screen's corner farthest from the main window. (A window manager that ignores moves
    // leaves the box where Qt made it, at the screen's origin, over a main window kept there.)
    static QPoint FarCorner(const QWidget& box)
    {
        const QWidget* window = box.parentWidget() ? box.parentWidget()->window() : nullptr;
        const QScreen* screen = QGuiApplication::primaryScreen();
        if (!window || !screen)
            return QPoint(0, 0);
        const QRect area = screen->geometry();
        // Its size is not known yet: room for a box of a few lines.
        const QSize size = box.sizeHint().expandedTo(QSize(520, 220));
        const QPoint centre = window->frameGeometry().center();
        const int x = centre.x() < area.center().x() ? area.right() + 1 - size.width() : area.left();
        const int y = centre.y() < area.center().y() ? area.bottom() + 1 - size.height() : area.top();
        return QPoint(x, y);
    }

    StepLog& m_log;
    int m_delayMs;
};
