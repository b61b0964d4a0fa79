/*
 * Records every size the watched widget is resized to, in order, in the public sizes list.
 */
#include "tests/app/x11/GivenSizes.h"

#include <QResizeEvent>
#include <QWidget>

GivenSizes::GivenSizes(QWidget* widget)
{
    widget->installEventFilter(this);
}

bool GivenSizes::eventFilter(QObject*, QEvent* event)
{
    if (event->type() == QEvent::Resize)
        sizes.push_back(static_cast<QResizeEvent*>(event)->size());
    // Returning false lets the widget still get the event.
    return false;
}
