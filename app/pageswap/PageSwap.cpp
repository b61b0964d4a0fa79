#include "app/pageswap/PageSwap.h"

#include "app/widgets/PendingLayouts.h"

#include <QBasicTimer>
#include <QLayout>
#include <QTimerEvent>
#include <QWidget>
#include <QWindow>
#include <utility>

#ifdef KORVANEL_X11_PICTURE
#include "app/x11/X11PagePicture.h"
#endif

// What a window's swaps leave for the next: whether one holds the window, its end still to be
// painted, and the minimum kept until the window system has the size. Goes with the window.
class PageSwap::WindowState : public QObject {
public:
    // A window manager reads the size hints when it is told they changed, which can be after the
    // program has changed them again but before it takes the resize asked between: a new minimum
    // larger than the old size would have it grow the old page to that minimum first. So the
    // window keeps a minimum no larger than either size until the window system has told it a new
    // size, or, should it never tell, for a second.
    static constexpr int MostWaitMs = 1000;

    static WindowState* Of(const QWidget* window)
    {
        for (QObject* child : window->children()) {
            if (auto* state = dynamic_cast<WindowState*>(child))
                return state;
        }
        return nullptr;
    }

    explicit WindowState(QWidget* window) : QObject(window), m_window(window) {}

    // Holds the window from the new page's form to its size.
    void Hold()
    {
        held = true;
        sizeKept = true;
        m_window->setUpdatesEnabled(false);
        m_maximumSize = m_window->maximumSize();
        // Neither the form's resize nor the new page's minimum size reaches the window system: the
        // window keeps its size until its owner gives it the new one. It stays resizable both ways
        // to the window manager, its maximum a pixel larger (the status form is smaller than any
        // card window): a window it cannot resize one way it decorates otherwise (mutter drops its
        // resize borders, marco its top one) and redraws its frame, then again once the size is
        // free, and its compositor shows those frames.
        m_window->setMinimumSize(m_window->size());
        m_window->setMaximumSize(m_window->size() + QSize(1, 1));
    }

    // Lets the window take `size`, and in time the new page's minimum.
    void FreeSize(const QSize& size)
    {
        if (!sizeKept)
            return;
        sizeKept = false;
        m_window->setMaximumSize(m_maximumSize);
        if (size == m_window->size() || !m_window->windowHandle()) {
            // The layout gives the window the new page's minimum again once it runs.
            m_window->setMinimumSize(0, 0);
            return;
        }
        m_window->setMinimumSize(m_window->size().boundedTo(size));
        m_handle = m_window->windowHandle();
        m_handle->installEventFilter(this);
        // A later swap's minimum takes the place of an earlier one's, and waits anew.
        m_minimumKept.start(MostWaitMs, this);
    }

    void ReleaseMinimum()
    {
        if (!m_minimumKept.isActive())
            return;
        m_minimumKept.stop();
        if (m_handle)
            m_handle->removeEventFilter(this);
        m_window->setMinimumSize(0, 0);
        // The layout gives the window the page's minimum once it runs again.
        if (QLayout* layout = m_window->layout())
            layout->invalidate();
    }

    // Paints the page once the event loop has run what its layouts queued.
    void EndLater()
    {
        held = false;
        PendingLayouts::Run(m_window);
        const int end = ++m_lastEnd;
        m_pendingEnd = end;
        QMetaObject::invokeMethod(
            this,
            [this, end]() {
                if (m_pendingEnd != end)
                    return; // taken over by a swap begun before it
                m_pendingEnd = 0;
                PendingLayouts::Run(m_window);
                m_window->setUpdatesEnabled(true);
                m_window->repaint();
            },
            Qt::QueuedConnection);
    }

    // The end still to be painted is left to the swap begun now.
    bool TakeOverEnd() { return std::exchange(m_pendingEnd, 0) != 0; }

    bool held = false;
    bool sizeKept = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_handle && event->type() == QEvent::Resize)
            ReleaseMinimum();
        return false;
    }

    void timerEvent(QTimerEvent*) override { ReleaseMinimum(); }

private:
    QWidget* m_window;
    QSize m_maximumSize;
    QPointer<QWindow> m_handle;
    QBasicTimer m_minimumKept;
    int m_lastEnd = 0;
    int m_pendingEnd = 0;
};

PageSwap::PageSwap(QWidget* window) : m_window(window)
{
    WindowState* state = WindowState::Of(window);
    if (state && state->held)
        return;
    const bool ending = state && state->TakeOverEnd();
    if (!ending && (!window->isVisible() || !window->updatesEnabled()))
        return;
    m_state = state ? state : new WindowState(window);
    m_state->Hold();
}

PageSwap::~PageSwap()
{
    if (!m_state || !m_window)
        return;
    m_state->FreeSize(m_window->size());
    m_state->EndLater();
}

bool PageSwap::Holds(const QWidget* window)
{
    const WindowState* state = WindowState::Of(window);
    return state && state->held;
}

void PageSwap::Resize(QWidget* window, const QSize& size)
{
    WindowState* state = WindowState::Of(window);
    if (state && state->sizeKept) {
#ifdef KORVANEL_X11_PICTURE
        // Made just before the resize reaches the X server, which shows it as it applies the
        // size; laid out while the window's size is still kept, so that the new page's minimum
        // does not reach the window manager before the resize (it would widen the old page to it
        // first).
        X11PagePicture::Prepare(window, size);
#endif
        state->FreeSize(size);
    }
    window->resize(size);
}

bool PageSwap::Holds() const
{
    return m_window && Holds(m_window);
}

void PageSwap::Resize(const QSize& size)
{
    if (m_window)
        Resize(m_window, size);
}
