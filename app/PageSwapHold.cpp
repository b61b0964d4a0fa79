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
    window->setUpdatesEnabled(false);
    // The new page's minimum size would resize the window before its owner gives it its size.
    if (QLayout* layout = window->layout()) {
        m_constraint = layout->sizeConstraint();
        layout->setSizeConstraint(QLayout::SetNoConstraint);
    }
}

PageSwapHold::~PageSwapHold()
{
    if (!m_holding || !m_window)
        return;
    FreeSize();
    if (QLayout* layout = m_window->layout())
        layout->setSizeConstraint(m_constraint);
    RunPendingLayouts();
    m_window->setUpdatesEnabled(true);
    // Painted now, before anything else the event loop has for the window can show it half done.
    m_window->repaint();
}

void PageSwapHold::KeepSize()
{
    if (!m_holding || m_sizeKept)
        return;
    m_sizeKept = true;
    m_maximumSize = m_window->maximumSize();
    m_window->setFixedSize(m_window->size());
}

void PageSwapHold::FreeSize()
{
    RunPendingLayouts();
    if (!m_sizeKept || !m_window)
        return;
    m_sizeKept = false;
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
