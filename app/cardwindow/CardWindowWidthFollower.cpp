#include "app/cardwindow/CardWindowWidthFollower.h"

#include "app/cardwindow/KorvanelCardWidget.h"

#include <QEvent>
#include <QGuiApplication>
#include <QResizeEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace {

// More than the program gives the window between two reports of the window system.
constexpr std::size_t KeptGivenWidths = 16;

} // namespace

CardWindowWidthFollower::CardWindowWidthFollower(QWidget* window, KorvanelCardWidget* card)
    : QObject(card), m_window(window), m_card(card)
{
    // The window system may yet report a width given before.
    m_givenWidths.push_back(window->width());
    window->installEventFilter(this);
    WatchWindowHandle();
    connect(card, &KorvanelCardWidget::RowsWidthChanged, this, &CardWindowWidthFollower::FollowRows);
}

void CardWindowWidthFollower::ChooseWidth(int smallestWidth, int height)
{
    m_following = true;
    m_window->resize(WidthFor(m_window, m_card, smallestWidth), height);
}

bool CardWindowWidthFollower::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window) {
        // A window's handle is made when it is first shown, and again if it is made anew.
        if (event->type() == QEvent::Show || event->type() == QEvent::WinIdChange)
            WatchWindowHandle();
        // A size the window system gives comes to the widget from its handle, which saw it
        // first; any other is the program's.
        else if (event->type() == QEvent::Resize && !event->spontaneous() && m_following) {
            m_givenWidths.push_back(static_cast<QResizeEvent*>(event)->size().width());
            if (m_givenWidths.size() > KeptGivenWidths)
                m_givenWidths.erase(m_givenWidths.begin());
        }
    } else if (watched == m_handle && event->type() == QEvent::Resize && m_following) {
        WindowSystemResized(static_cast<QResizeEvent*>(event)->size().width());
    }
    return false;
}

void CardWindowWidthFollower::WatchWindowHandle()
{
    QWindow* handle = m_window->windowHandle();
    if (!handle || handle == m_handle)
        return;
    if (m_handle)
        m_handle->removeEventFilter(this);
    m_handle = handle;
    handle->installEventFilter(this);
}

void CardWindowWidthFollower::WindowSystemResized(int width)
{
    if (width == m_window->width()) {
        // Caught up with what the program gave.
        m_givenWidths.assign(1, width);
        return;
    }
    // The window system may report a width the program gave before a later one, some of them
    // given before this follower was made: those reports come together, so that the latest
    // has brought the window back to the program's width once they are all handled.
    if (std::find(m_givenWidths.begin(), m_givenWidths.end(), width) != m_givenWidths.end())
        return;
    QMetaObject::invokeMethod(
        this,
        [this]() {
            if (m_following && m_window->width() != m_givenWidths.back()) {
                m_following = false;
                m_givenWidths.clear();
            }
        },
        Qt::QueuedConnection);
}

void CardWindowWidthFollower::FollowRows()
{
    if (!m_following)
        return;
    const int wanted = WithinScreen(m_window, m_card->WidthToShowRowsWhole());
    if (wanted > m_window->width())
        m_window->resize(wanted, m_window->height());
}

int CardWindowWidthFollower::WidthFor(const QWidget* window, KorvanelCardWidget* card, int smallestWidth)
{
    return WithinScreen(window, std::max(smallestWidth, card->WidthToShowRowsWhole()));
}

int CardWindowWidthFollower::WithinScreen(const QWidget* window, int width)
{
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return width;
    const int frameWidth = window->frameGeometry().width() - window->width();
    return std::min(width, screen->availableGeometry().width() - frameWidth);
}
