#include "calibration/gui/WindowPaintHold.h"

WindowPaintHold::WindowPaintHold(QWidget* window) : m_window(window)
{
    if (!window->isVisible() || !window->updatesEnabled())
        return;
    m_held = true;
    window->setUpdatesEnabled(false);
}

WindowPaintHold::~WindowPaintHold()
{
    // Turning updates on again repaints the whole window.
    if (m_held && m_window)
        m_window->setUpdatesEnabled(true);
}
