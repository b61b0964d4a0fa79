#include "tests/calibration/gui/WindowPaintRecorder.h"

#include "tests/app/CutTexts.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>
#include <sstream>

WindowPaintRecorder::WindowPaintRecorder(QWidget* window, std::function<bool()> mark)
    : m_window(window), m_mark(std::move(mark))
{
    // Paint events go to each widget of the window, and the passes begin at the window: the
    // application sees them all.
    qApp->installEventFilter(this);
}

WindowPaintRecorder::~WindowPaintRecorder()
{
    qApp->removeEventFilter(this);
}

bool WindowPaintRecorder::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_window)
        return false;
    const QEvent::Type type = event->type();
    // The widgets' repaints are asked of the window widget, exposes come to its QWindow.
    if ((type == QEvent::UpdateRequest && watched == m_window) ||
        ((type == QEvent::UpdateRequest || type == QEvent::Expose) && watched == m_window->windowHandle())) {
        m_passBegun = true;
    } else if (type == QEvent::Paint && m_passBegun && watched->isWidgetType() &&
               static_cast<QWidget*>(watched)->window() == m_window) {
        m_passBegun = false;
        Frame frame;
        frame.size = m_window->size();
        frame.windowSystemSize = m_window->windowHandle() ? m_window->windowHandle()->size() : QSize();
        frame.marked = m_mark && m_mark();
        frame.cut = CutTexts(m_window);
        m_frames.push_back(std::move(frame));
    }
    return false;
}

std::string Describe(const WindowPaintRecorder::Frame& frame)
{
    std::ostringstream line;
    line << frame.size.width() << " x " << frame.size.height() << " (window system " << frame.windowSystemSize.width()
         << " x " << frame.windowSystemSize.height() << ")" << (frame.marked ? ", marked" : "");
    for (const std::string& cut : frame.cut)
        line << "\n    " << cut;
    return line.str();
}
