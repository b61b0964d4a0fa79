#include "app/mainwindow/PagePictureStandIn.h"

#include "app/x11/X11BackgroundPicture.h"

#include <QEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QWindow>

namespace {

// Far longer than a window manager takes to apply a size, on a loaded machine too.
constexpr int LongestWaitMs = 1000;

} // namespace

PagePictureStandIn::PagePictureStandIn(QWidget* window, const QSize& size)
    : QWidget(window), m_size(size), m_windowHandle(window->windowHandle())
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    hide();
    window->installEventFilter(this);
    if (m_windowHandle)
        m_windowHandle->installEventFilter(this);
    m_longestWait.setSingleShot(true);
    connect(&m_longestWait, &QTimer::timeout, this, &PagePictureStandIn::Withdraw);
    m_longestWait.start(LongestWaitMs);
}

PagePictureStandIn::~PagePictureStandIn() = default;

void PagePictureStandIn::StandIn()
{
    if (m_gone)
        return;
    m_standing = true;
    setGeometry(QRect(QPoint(), m_size));
    raise();
    show();
}

void PagePictureStandIn::SetPicture(const QPixmap& picture)
{
    m_picture = picture;
    if (X11BackgroundPicture::Available())
        m_serverPicture = std::make_unique<X11BackgroundPicture>(parentWidget(), picture.toImage());
}

bool PagePictureStandIn::ServerShowsPicture() const
{
    return m_serverPicture && m_serverPicture->Shown();
}

bool PagePictureStandIn::TakePaintOver()
{
    if (m_gone || m_sized || !ServerShowsPicture())
        return false;
    m_paintsWindow = true;
    return true;
}

void PagePictureStandIn::PaintWindow()
{
    if (!m_paintsWindow)
        return;
    QWidget* window = parentWidget();
    // The server shows the picture until the page has painted itself: the page paints what is
    // true now, a status text set while the window waited for its size too.
    Withdraw();
    window->repaint();
}

void PagePictureStandIn::SizeGiven()
{
    if (!m_standing || parentWidget()->size() != m_size) {
        Withdraw();
        return;
    }
    // Painted once still: the window system may have shown the size while it was being given.
    if (m_sized && (m_exposed || !m_grown))
        WithdrawLater();
}

bool PagePictureStandIn::eventFilter(QObject* watched, QEvent* event)
{
    if (m_going)
        return false;
    if (watched == parent() && event->type() == QEvent::Resize) {
        // Any other size than the picture's is the page's to paint.
        if (static_cast<QResizeEvent*>(event)->size() != m_size)
            Withdraw();
    } else if (watched == m_windowHandle) {
        if (event->type() == QEvent::Resize) {
            const auto* resize = static_cast<QResizeEvent*>(event);
            if (resize->size() == m_size) {
                m_sized = true;
                // The server shows the size with the picture: the window's own paint follows.
                if (m_paintsWindow) {
                    PaintWindow();
                    return false;
                }
                // A window that only shrinks exposes nothing new: what it shows is the picture.
                const QSize old = resize->oldSize();
                m_grown = !old.isValid() || old.width() < m_size.width() || old.height() < m_size.height();
            }
        } else if (event->type() == QEvent::Expose) {
            m_exposed = true;
        }
        // Going before the newly exposed part has shown the picture would paint the page first.
        if (m_standing && m_sized && (m_exposed || !m_grown))
            WithdrawLater();
    }
    return false;
}

void PagePictureStandIn::paintEvent(QPaintEvent*)
{
    // Once painted, the picture stays in the window's store. What the page paints there later is
    // newer than the picture (a status text set after it): from then on the page shows through.
    if (m_painted)
        return;
    m_painted = true;
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_picture);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void PagePictureStandIn::WithdrawLater()
{
    m_going = true;
    QMetaObject::invokeMethod(this, &PagePictureStandIn::Withdraw, Qt::QueuedConnection);
}

void PagePictureStandIn::Withdraw()
{
    if (m_gone)
        return;
    m_gone = true;
    m_going = true;
    m_longestWait.stop();
    // The window must paint again whatever became of the size.
    if (m_paintsWindow) {
        m_paintsWindow = false;
        parentWidget()->setUpdatesEnabled(true);
        parentWidget()->update();
    }
    m_serverPicture.reset();
    if (m_standing) {
        hide();
        // Hiding it leaves what it covered as it was painted: the picture.
        parentWidget()->update(geometry());
    }
    deleteLater();
}
