#include "calibration/gui/WindowPaintHold.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace {

// A window manager that keeps the window at its size never answers the request.
constexpr int WindowSystemAnswerBoundMs = 300;

} // namespace

WindowPaintHold::WindowPaintHold(QWidget* window) : QObject(window), m_window(window)
{
    m_bound.setSingleShot(true);
    m_bound.setInterval(WindowSystemAnswerBoundMs);
    connect(&m_bound, &QTimer::timeout, this, [this]() { Release(); });
}

void WindowPaintHold::Hold()
{
    if (m_held || !m_window->isVisible() || !m_window->windowHandle())
        return;
    m_held = true;
    m_window->setUpdatesEnabled(false);
    m_window->windowHandle()->installEventFilter(this);
}

void WindowPaintHold::ReleaseWhenSized()
{
    if (!m_held)
        return;
    if (WindowSystemHasTheSize()) {
        Release();
        return;
    }
    m_awaitingWindowSystem = true;
    m_bound.start();
}

bool WindowPaintHold::WindowSystemHasTheSize() const
{
    return m_window->windowHandle()->size() == m_window->size();
}

bool WindowPaintHold::eventFilter(QObject* watched, QEvent* event)
{
    // The window system's answer reaches the QWindow first, then the widget, which is laid out
    // for it at once: painting resumes after both.
    if (m_awaitingWindowSystem && watched == m_window->windowHandle() && event->type() == QEvent::Resize)
        QMetaObject::invokeMethod(this, [this]() { Release(); }, Qt::QueuedConnection);
    return QObject::eventFilter(watched, event);
}

void WindowPaintHold::Release()
{
    if (!m_held)
        return;
    m_held = false;
    m_awaitingWindowSystem = false;
    m_bound.stop();
    if (QWindow* window = m_window->windowHandle())
        window->removeEventFilter(this);
    // Repaints the whole window.
    m_window->setUpdatesEnabled(true);
}
