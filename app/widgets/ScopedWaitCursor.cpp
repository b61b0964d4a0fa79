/*
 * Pushes an override wait cursor on construction and restores the previous cursor on destruction.
 */
#include "app/widgets/ScopedWaitCursor.h"

#include <QApplication>
#include <QCursor>

ScopedWaitCursor::ScopedWaitCursor()
{
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

ScopedWaitCursor::~ScopedWaitCursor()
{
    QApplication::restoreOverrideCursor();
}
