#include "app/mainwindow/PageSwap.h"

#include "app/widgets/PendingLayouts.h"

#include <QBasicTimer>
#include <QLayout>
#include <QTimerEvent>
#include <QWidget>
#include <QWindow>

#ifdef KORVANEL_X11_PICTURE
#include "app/x11/X11PagePicture.h"
#endif

namespace {

// The end of a swap still to be painted: it goes with the window, and a swap begun before it runs
// takes the window over, still without updates.
constexpr const char* PendingEndName = "pageSwapPendingEnd";

bool CancelPendingEnd(QWidget* window)
{
    QObject* pending = window->findChild<QObject*>(QLatin1String(PendingEndName), Qt::FindDirectChildrenOnly);
    delete pending; // its queued call goes with it
    return pending != nullptr;
}

// A window manager reads the size hints when it is told they changed, which can be after the
// program has changed them again but before it takes the resize asked between: a new minimum
// larger than the old size would have it grow the old page to that minimum first. So the window
// keeps a minimum no larger than either size until the window system has told it a new size,
// or, should it never tell, for a second.
class MinimumAfterResize : public QObject {
public:
    static constexpr int MostWaitMs = 1000;
    static constexpr const char* Name = "pageSwapMinimumAfterResize";

    explicit MinimumAfterResize(QWidget* window) : QObject(window), m_window(window), m_handle(window->windowHandle())
    {
        setObjectName(QLatin1String(Name));
        if (m_handle)
            m_handle->installEventFilter(this);
        m_timer.start(MostWaitMs, this);
    }

    void Release()
    {
        if (!m_timer.isActive())
            return;
        m_timer.stop();
        m_window->setMinimumSize(0, 0);
        // The layout gives the window the page's minimum once it runs again.
        if (QLayout* layout = m_window->layout())
            layout->invalidate();
        deleteLater();
    }

    static void ReleaseAny(QWidget* window)
    {
        for (QObject* child : window->findChildren<QObject*>(QLatin1String(Name), Qt::FindDirectChildrenOnly)) {
            if (auto* kept = dynamic_cast<MinimumAfterResize*>(child))
                kept->Release();
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_handle && event->type() == QEvent::Resize)
            Release();
        return false;
    }

    void timerEvent(QTimerEvent*) override { Release(); }

private:
    QWidget* m_window;
    QPointer<QWindow> m_handle;
    QBasicTimer m_timer;
};

} // namespace

PageSwap::PageSwap(QWidget* window) : QObject(window), m_window(window)
{
    for (PageSwap* other : window->findChildren<PageSwap*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (other != this && other->m_holding)
            m_holder = other;
    }
    if (m_holder)
        return;
    MinimumAfterResize::ReleaseAny(window);
    const bool ending = CancelPendingEnd(window);
    if (!ending && (!window->isVisible() || !window->updatesEnabled()))
        return;
    m_holding = true;
    window->setUpdatesEnabled(false);
    // Neither the form's resize nor the new page's minimum size reaches the window system: the
    // window keeps its size until its owner gives it the new one. It stays resizable both ways to
    // the window manager, its maximum a pixel larger (the status form is smaller than any card
    // window): a window it cannot resize one way it decorates otherwise (mutter drops its resize
    // borders, marco its top one) and redraws its frame, then again once the size is free, and
    // its compositor shows those frames.
    m_sizeKept = true;
    m_maximumSize = window->maximumSize();
    window->setMinimumSize(window->size());
    window->setMaximumSize(window->size() + QSize(1, 1));
}

PageSwap::~PageSwap()
{
    if (!m_holding || !m_window)
        return;
    FreeSize(m_window->size());
    EndLater();
}

bool PageSwap::Holds() const
{
    return m_holding || (m_holder && m_holder->m_holding);
}

void PageSwap::ReleaseSize(const QSize& size)
{
    if (m_holder) {
        m_holder->ReleaseSize(size);
        return;
    }
    if (!m_sizeKept || !m_window)
        return;
#ifdef KORVANEL_X11_PICTURE
    // Made just before the resize reaches the X server, which shows it as it applies the size;
    // laid out while the window's size is still kept, so that the new page's minimum does not
    // reach the window manager before the resize (it would widen the old page to it first).
    X11PagePicture::Prepare(m_window, size);
#endif
    FreeSize(size);
}

void PageSwap::FreeSize(const QSize& size)
{
    if (!m_sizeKept || !m_window)
        return;
    m_sizeKept = false;
    m_window->setMaximumSize(m_maximumSize);
    if (size == m_window->size() || !m_window->windowHandle()) {
        // The layout gives the window the new page's minimum again once it runs.
        m_window->setMinimumSize(0, 0);
        return;
    }
    m_window->setMinimumSize(m_window->size().boundedTo(size));
    new MinimumAfterResize(m_window);
}

void PageSwap::EndLater()
{
    QWidget* window = m_window;
    PendingLayouts::Run(window);
    // Queued behind what the layouts queued: the page is painted once it has settled.
    auto* pending = new QObject(window);
    pending->setObjectName(QLatin1String(PendingEndName));
    QMetaObject::invokeMethod(
        pending,
        [pending, window]() {
            pending->setObjectName(QString());
            pending->deleteLater();
            PendingLayouts::Run(window);
            window->setUpdatesEnabled(true);
            window->repaint();
        },
        Qt::QueuedConnection);
}
