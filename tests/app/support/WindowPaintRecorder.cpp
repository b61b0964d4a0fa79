#include "tests/app/support/WindowPaintRecorder.h"

#include "tests/app/support/CutTexts.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QBackingStore>
#include <QEvent>
#include <QMainWindow>
#include <QResizeEvent>
#include <QScrollBar>
#include <QWidget>
#include <QWindow>
#include <sstream>

namespace {

QWidget* PageOf(QWidget* window)
{
    auto* main = qobject_cast<QMainWindow*>(window);
    return main ? main->centralWidget() : nullptr;
}

// Whether a paint goes to the window's store, the one the screen shows: a widget rendered
// elsewhere (a grab) is not a frame.
bool PaintsIntoStore(QWidget* widget)
{
    struct PaintTarget : QWidget {
        using QWidget::redirected;
    };
    QWidget* window = widget->window();
    QBackingStore* store = window->backingStore();
    return store && window->updatesEnabled() && (widget->*(&PaintTarget::redirected))(nullptr) == store->paintDevice();
}

// A scroll bar shown as needed shows exactly when it has something to scroll; Qt settles it in a
// queued call after the area's range changes.
std::vector<std::string> UnsettledBars(QWidget* window)
{
    std::vector<std::string> faults;
    for (QAbstractScrollArea* area : window->findChildren<QAbstractScrollArea*>()) {
        if (!area->isVisible())
            continue;
        const std::pair<QScrollBar*, Qt::ScrollBarPolicy> bars[] = {
            {area->horizontalScrollBar(), area->horizontalScrollBarPolicy()},
            {area->verticalScrollBar(), area->verticalScrollBarPolicy()}};
        for (const auto& [bar, policy] : bars) {
            if (policy != Qt::ScrollBarAsNeeded)
                continue;
            const bool scrolls = bar->maximum() > bar->minimum();
            if (bar->isVisible() != scrolls) {
                faults.push_back(std::string(bar == area->horizontalScrollBar() ? "horizontal" : "vertical") +
                                 " scroll bar of " + area->objectName().toStdString() +
                                 (scrolls ? " hidden with a range of " + std::to_string(bar->maximum())
                                          : " shown with nothing to scroll"));
            }
        }
    }
    return faults;
}

} // namespace

WindowPaintRecorder::WindowPaintRecorder(QWidget* window, std::function<bool()> mark, Check check)
    : m_window(window),
      m_mark(std::move(mark)),
      m_check(std::move(check)),
      m_handle(window->windowHandle()),
      m_lastPage(PageOf(window)),
      m_windowSystemSize(window->size())
{
    // Paint events go to each widget of the window, and the passes begin at the window: the
    // application sees them all.
    qApp->installEventFilter(this);
}

WindowPaintRecorder::~WindowPaintRecorder()
{
    qApp->removeEventFilter(this);
}

bool WindowPaintRecorder::Whole(const Frame& frame)
{
    return frame.cut.empty() && frame.unsettledBars.empty() && frame.faults.empty() &&
        frame.resizesBefore.size() <= 1 && frame.size == frame.shownSize;
}

bool WindowPaintRecorder::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_window)
        return false;
    if (!m_handle)
        m_handle = m_window->windowHandle();
    const QEvent::Type type = event->type();
    if (type == QEvent::Resize && watched == m_handle) {
        m_windowSystemSize = static_cast<QResizeEvent*>(event)->size();
        m_reported.push_back(m_windowSystemSize);
        for (std::size_t index : m_awaitingSize)
            m_frames[index].shownSize = m_windowSystemSize;
        m_awaitingSize.clear();
    }
    // The widgets' repaints are asked of the window widget, exposes come to its QWindow.
    if ((type == QEvent::UpdateRequest && watched == m_window) ||
        ((type == QEvent::UpdateRequest || type == QEvent::Expose) && watched == m_handle)) {
        m_passBegun = true;
    } else if (type == QEvent::Resize && watched == m_window) {
        const QSize size = static_cast<QResizeEvent*>(event)->size();
        // The window system's own resizes come through the QWindow first; the program's do not.
        if (size != m_windowSystemSize) {
            m_given.push_back(size);
            m_resizesSinceFrame.push_back(size);
        }
    } else if (type == QEvent::Paint && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->window() == m_window && PaintsIntoStore(widget)) {
            const bool changed = !m_frames.empty() &&
                (m_frames.back().size != m_window->size() || m_frames.back().page != PageOf(m_window));
            if (m_passBegun || m_frames.empty() || changed)
                Record();
            m_passBegun = false;
            ++m_frames.back().widgetsPainted;
        }
    }
    return false;
}

bool WindowPaintRecorder::DialogOpen() const
{
    for (const QWidget* child : m_window->findChildren<QWidget*>())
        if (child->isWindow() && child->isVisible())
            return true;
    return false;
}

void WindowPaintRecorder::Record()
{
    Frame frame;
    frame.size = m_window->size();
    frame.windowSystemSize = m_windowSystemSize;
    frame.shownSize = m_windowSystemSize;
    frame.page = PageOf(m_window);
    if (frame.page != m_lastPage) {
        m_lastPage = frame.page;
        ++m_pageNumber;
    }
    frame.pageNumber = m_pageNumber;
    frame.marked = m_mark && m_mark();
    frame.resizesBefore.swap(m_resizesSinceFrame);
    // The checker would look into a dialog open over the window too: that one has its own tests.
    if (!DialogOpen())
        frame.cut = CutTexts(m_window);
    frame.unsettledBars = UnsettledBars(m_window);
    if (m_check)
        m_check(frame);
    // A size asked for that the window system has yet to report: the frame shows at the next.
    if (m_handle && m_handle->size() != m_windowSystemSize)
        m_awaitingSize.push_back(m_frames.size());
    m_frames.push_back(std::move(frame));
}

std::string Describe(const WindowPaintRecorder::Frame& frame)
{
    std::ostringstream line;
    line << SizeText(frame.size) << " (window system " << SizeText(frame.windowSystemSize);
    if (frame.shownSize != frame.windowSystemSize)
        line << ", then " << SizeText(frame.shownSize);
    line << "), page " << frame.pageNumber << (frame.marked ? ", marked" : "") << ", " << frame.widgetsPainted
         << " widgets";
    if (frame.resizesBefore.size() > 1) {
        line << "\n    the window took";
        for (const QSize& size : frame.resizesBefore)
            line << " " << SizeText(size);
        line << " since the frame before";
    }
    if (frame.size != frame.shownSize)
        line << "\n    painted at a size the window system does not show";
    for (const std::vector<std::string>* list : {&frame.cut, &frame.unsettledBars, &frame.faults})
        for (const std::string& fault : *list)
            line << "\n    " << fault;
    return line.str();
}
