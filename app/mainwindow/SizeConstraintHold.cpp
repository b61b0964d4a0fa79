/*
 * Sets a window's layout to no size constraint and keeps the old one. It restores it once the
 * window system reports the size the widget has, or after a second. Hold reuses the window's
 * unfinished hold and cancels any give-back it had armed, so one hold per window restores the
 * constraint. GiveBackOnceSized arms the give-back, and the handle's resize filter or the timer
 * completes it.
 */
#include "app/mainwindow/SizeConstraintHold.h"

#include <QEvent>
#include <QResizeEvent>
#include <QWidget>
#include <QWindow>

namespace {

// Far longer than a window manager takes to apply a size, on a loaded machine too.
constexpr int LongestWaitMs = 1000;

} // namespace

SizeConstraintHold* SizeConstraintHold::Hold(QWidget* window)
{
    for (SizeConstraintHold* held : window->findChildren<SizeConstraintHold*>(QString(), Qt::FindDirectChildrenOnly)) {
        // One that has given back is already queued for deletion and must not be reused.
        if (!held->m_done) {
            held->m_due = false;
            held->m_longestWait.stop();
            return held;
        }
    }
    return new SizeConstraintHold(window);
}

SizeConstraintHold::SizeConstraintHold(QWidget* window)
    : QObject(window), m_window(window), m_handle(window->windowHandle()), m_windowSystemSize(window->size())
{
    if (QLayout* layout = window->layout()) {
        m_constraint = layout->sizeConstraint();
        layout->setSizeConstraint(QLayout::SetNoConstraint);
    }
    // A handle's own size is the one last asked for: the window system's comes with its resizes.
    if (m_handle)
        m_handle->installEventFilter(this);
    m_longestWait.setSingleShot(true);
    connect(&m_longestWait, &QTimer::timeout, this, &SizeConstraintHold::GiveBack);
}

void SizeConstraintHold::GiveBackOnceSized()
{
    m_due = true;
    // Without a handle no resize will ever arrive, and a size that already matches needs no wait.
    if (!m_handle || m_windowSystemSize == m_window->size())
        GiveBack();
    else
        m_longestWait.start(LongestWaitMs);
}

bool SizeConstraintHold::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_handle && event->type() == QEvent::Resize) {
        // Recorded before the give-back is due too, so GiveBackOnceSized can compare at once.
        m_windowSystemSize = static_cast<QResizeEvent*>(event)->size();
        if (m_due && m_windowSystemSize == m_window->size())
            GiveBack();
    }
    return false;
}

void SizeConstraintHold::GiveBack()
{
    if (m_done)
        return;
    m_done = true;
    m_longestWait.stop();
    if (m_handle)
        m_handle->removeEventFilter(this);
    if (QLayout* layout = m_window->layout())
        layout->setSizeConstraint(m_constraint);
    deleteLater();
}
