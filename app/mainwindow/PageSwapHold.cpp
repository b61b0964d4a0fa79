#include "app/mainwindow/PageSwapHold.h"

#include "app/mainwindow/PagePictureStandIn.h"
#include "app/mainwindow/SizeConstraintHold.h"
#include "app/mainwindow/WindowPicture.h"
#include "app/widgets/PendingLayouts.h"

#include <QAbstractScrollArea>
#include <QBackingStore>
#include <QCoreApplication>
#include <QEvent>
#include <QPainter>

PageSwapHold::PageSwapHold(QWidget* window) : m_window(window)
{
    // A picture of the page before would stand over the new one; one still waiting for its size
    // gives the window its updates back.
    for (PagePictureStandIn* standIn : window->findChildren<PagePictureStandIn*>(QString(), Qt::FindDirectChildrenOnly))
        standIn->Withdraw();
    if (!window->isVisible() || !window->updatesEnabled())
        return;
    m_holding = true;
    window->setUpdatesEnabled(false);
    // The new page's minimum size would resize the window before its owner gives it its size.
    m_sizeConstraint = SizeConstraintHold::Hold(window);
}

PageSwapHold::~PageSwapHold()
{
    if (!m_holding || !m_window)
        return;
    FreeSize();
    // Its minimum size reaches the window manager once the window system has the window's size.
    if (m_sizeConstraint)
        m_sizeConstraint->GiveBackOnceSized();
    PendingLayouts::Run(m_window);
    // Laid out as it was painted ahead: the picture stands in until the window system has the size.
    if (m_standIn) {
        m_standIn->SizeGiven();
        if (m_standIn->TakePaintOver())
            return;
    }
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
    PendingLayouts::Run(m_window);
    if (!m_sizeKept || !m_window)
        return;
    m_sizeKept = false;
    m_window->setMinimumSize(0, 0);
    m_window->setMaximumSize(m_maximumSize);
}

void PageSwapHold::PaintAheadAt(const QSize& size)
{
    QLayout* layout = m_holding && m_window ? m_window->layout() : nullptr;
    if (!layout || size == m_window->size())
        return;
    // Its own layout requests would lay the window out again at the size it has now.
    PendingLayouts::Run(m_window);
    m_standIn = new PagePictureStandIn(m_window, size);
    m_standIn->StandIn();
    layout->setGeometry(QRect(QPoint(), size));
    PendingLayouts::Run(m_window);
    layout->setGeometry(QRect(QPoint(), size));
    // A scroll area shows or hides its bars in a queued call once their ranges change: the
    // picture shows them as the page will, and the page is laid out again around them.
    for (QAbstractScrollArea* area : m_window->findChildren<QAbstractScrollArea*>())
        QCoreApplication::sendPostedEvents(area, QEvent::MetaCall);
    PendingLayouts::Run(m_window);
    layout->setGeometry(QRect(QPoint(), size));
    // A widget whose updates are off renders nothing. They are turned on here, where a page takes
    // long to turn them on, not after the window's owner has asked for its new size: from here
    // only the picture paints, and nothing reaches the screen before the hold's own repaint.
    // Where the server shows the picture they go off again until the size is given: that wait is
    // the picture's.
    m_window->setUpdatesEnabled(true);
    const QPixmap picture = WindowPicture::Of(m_window, size, m_standIn);
    m_standIn->SetPicture(picture);
    // The server shows the picture once it applies the size: a paint before would show at the
    // old size, cut or beside the old page.
    if (m_standIn->ServerShowsPicture())
        m_window->setUpdatesEnabled(false);
    // The window's store takes the picture now, where the memory it needs costs most the first time.
    if (QBackingStore* store = m_window->backingStore()) {
        const QRect all(QPoint(), size);
        store->resize(size);
        store->beginPaint(all);
        QPainter storePainter(store->paintDevice());
        storePainter.drawPixmap(0, 0, picture);
        storePainter.end();
        store->endPaint();
    }
}
