#include "app/PageSwapHold.h"

#include <QCoreApplication>
#include <QEvent>

namespace {

// Far more rounds than any window's depth of nested layouts.
constexpr int MostLayoutRounds = 64;

} // namespace

PageSwapHold::PageSwapHold(QWidget* window) : m_window(window)
{
    if (!window->isVisible() || !window->updatesEnabled())
        return;
    m_holding = true;
    m_sizeHeld = true;
    m_maximumSize = window->maximumSize();
    window->setUpdatesEnabled(false);
    window->setFixedSize(window->size());
}

PageSwapHold::~PageSwapHold()
{
    if (!m_holding || !m_window)
        return;
    FreeSize();
    RunPendingLayouts();
    m_window->setUpdatesEnabled(true);
    // Painted now, before anything else the event loop has for the window can show it half done.
    m_window->repaint();
}

void PageSwapHold::FreeSize()
{
    RunPendingLayouts();
    if (!m_sizeHeld || !m_window)
        return;
    m_sizeHeld = false;
    m_window->setMinimumSize(0, 0);
    m_window->setMaximumSize(m_maximumSize);
}

bool PageSwapHold::eventFilter(QObject*, QEvent* event)
{
    if (event->type() == QEvent::LayoutRequest)
        ++m_layoutRequests;
    return false;
}

void PageSwapHold::RunPendingLayouts()
{
    QCoreApplication::instance()->installEventFilter(this);
    for (int round = 0; round < MostLayoutRounds; ++round) {
        m_layoutRequests = 0;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (m_layoutRequests == 0)
            break;
    }
    QCoreApplication::instance()->removeEventFilter(this);
}
