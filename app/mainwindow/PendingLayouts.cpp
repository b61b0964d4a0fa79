/*
 * Delivers posted layout requests in rounds and counts them through an application-wide event
 * filter. It stops at the first round that delivers none, or after 64 rounds.
 */
#include "app/mainwindow/PendingLayouts.h"

#include <QCoreApplication>
#include <QEvent>

namespace {

// Far more rounds than any window's depth of nested layouts.
constexpr int MostLayoutRounds = 64;

} // namespace

void PendingLayouts::Run()
{
    PendingLayouts counter;
    QCoreApplication::instance()->installEventFilter(&counter);
    for (int round = 0; round < MostLayoutRounds; ++round) {
        // Reset each round: a nonzero count means that round's layouts posted further requests.
        counter.m_requests = 0;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (counter.m_requests == 0)
            break;
    }
    QCoreApplication::instance()->removeEventFilter(&counter);
}

bool PendingLayouts::eventFilter(QObject*, QEvent* event)
{
    if (event->type() == QEvent::LayoutRequest)
        ++m_requests;
    return false;
}
