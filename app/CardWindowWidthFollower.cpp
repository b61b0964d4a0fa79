/*
 * Sizes a window to the width its card's rows need and widens it as the rows grow, until some
 * other resize takes that width away. ChooseWidth and FollowRows both go through Resize, which
 * sets m_resizing so the event filter ignores the program's own resize, then records the width the
 * window actually took. A later Resize event at any other width clears m_chosenWidth, and from
 * then on FollowRows does nothing.
 */
#include "app/CardWindowWidthFollower.h"

#include "app/KorvanelCardWidget.h"

#include <QEvent>
#include <QGuiApplication>
#include <QResizeEvent>
#include <QScreen>
#include <QWidget>
#include <algorithm>

CardWindowWidthFollower::CardWindowWidthFollower(QWidget* window, KorvanelCardWidget* card)
    : QObject(card), m_window(window), m_card(card)
{
    window->installEventFilter(this);
    connect(card, &KorvanelCardWidget::RowsWidthChanged, this, &CardWindowWidthFollower::FollowRows);
}

void CardWindowWidthFollower::ChooseWidth(int smallestWidth, int height)
{
    Resize(WithinScreen(std::max(smallestWidth, m_card->WidthToShowRowsWhole())), height);
}

bool CardWindowWidthFollower::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::Resize && !m_resizing && m_chosenWidth >= 0
        && static_cast<QResizeEvent*>(event)->size().width() != m_chosenWidth)
        m_chosenWidth = -1;
    return false;
}

void CardWindowWidthFollower::FollowRows()
{
    if (m_chosenWidth < 0 || m_resizing)
        return;
    const int wanted = WithinScreen(m_card->WidthToShowRowsWhole());
    // Only widens; rows that shrink leave the window as it is.
    if (wanted > m_window->width())
        Resize(wanted, m_window->height());
}

int CardWindowWidthFollower::WithinScreen(int width) const
{
    const QScreen* screen = m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return width;
    const int frameWidth = m_window->frameGeometry().width() - m_window->width();
    // Capped at the screen's available width less the frame: 1920 available with a 16-pixel frame
    // gives at most 1904.
    return std::min(width, screen->availableGeometry().width() - frameWidth);
}

void CardWindowWidthFollower::Resize(int width, int height)
{
    m_resizing = true;
    m_window->resize(width, height);
    m_resizing = false;
    m_chosenWidth = m_window->width();
}
