#pragma once

#include <QString>
#include <ostream>

// Failures show a QString as its text, not as its characters' bytes.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
