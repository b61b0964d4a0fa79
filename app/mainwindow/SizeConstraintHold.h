#pragma once

#include <QLayout>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QTimer>

class QWidget;
class QWindow;

// Keeps a window's layout from constraining the window's size while its page swaps, and gives
// the constraint back once the window system has given the window the size its owner gave it.
// The constraint tells the window manager the new page's minimum size; one above the size the
// window still has there makes the window manager resize the window to it before it applies the
// owner's size, a step at a size no one asked for. Owned by the window.
class SizeConstraintHold : public QObject {
    Q_OBJECT

public:
    // The one still waiting for a size, or a new one: either holds the constraint from now on.
    static SizeConstraintHold* Hold(QWidget* window);

    // The constraint goes back once the window system has the window's size, or after a moment.
    void GiveBackOnceSized();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit SizeConstraintHold(QWidget* window);
    void GiveBack();

    QWidget* m_window;
    QPointer<QWindow> m_handle;
    QLayout::SizeConstraint m_constraint = QLayout::SetDefaultConstraint;
    // The window's size as the window system last told it.
    QSize m_windowSystemSize;
    bool m_due = false;
    bool m_done = false;
    // A window manager may refuse the size.
    QTimer m_longestWait;
};
