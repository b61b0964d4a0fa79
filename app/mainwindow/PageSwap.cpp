#include "app/mainwindow/PageSwap.h"

#include "app/widgets/PendingLayouts.h"

#include <QWidget>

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

} // namespace

PageSwap::PageSwap(QWidget* window) : QObject(window), m_window(window)
{
    for (PageSwap* other : window->findChildren<PageSwap*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (other != this && other->m_holding)
            m_holder = other;
    }
    if (m_holder)
        return;
    const bool ending = CancelPendingEnd(window);
    if (!ending && (!window->isVisible() || !window->updatesEnabled()))
        return;
    m_holding = true;
    window->setUpdatesEnabled(false);
    // Neither the form's resize nor the new page's minimum size reaches the window system: the
    // window keeps its size until its owner gives it the new one.
    m_sizeKept = true;
    m_maximumSize = window->maximumSize();
    window->setFixedSize(window->size());
}

PageSwap::~PageSwap()
{
    if (!m_holding || !m_window)
        return;
    FreeSize();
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
    FreeSize();
}

void PageSwap::FreeSize()
{
    if (!m_sizeKept || !m_window)
        return;
    m_sizeKept = false;
    // The layout gives the window the new page's minimum again once it runs.
    m_window->setMinimumSize(0, 0);
    m_window->setMaximumSize(m_maximumSize);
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
