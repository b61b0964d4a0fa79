/*
 * Saves the application's font when constructed, installs the given one, and restores the saved
 * font when destroyed.
 */
#include "tests/app/support/ScopedApplicationFont.h"

#include <QApplication>

ScopedApplicationFont::ScopedApplicationFont(const QFont& font) : m_previous(QApplication::font())
{
    QApplication::setFont(font);
}

ScopedApplicationFont::~ScopedApplicationFont()
{
    QApplication::setFont(m_previous);
}
