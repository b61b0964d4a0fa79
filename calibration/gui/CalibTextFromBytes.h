#pragma once

#include <QString>
#include <string>

// The calibration's error texts and log lines as the window shows them: they can carry the
// card's own bytes, which are Latin-1, one character per byte.
inline QString CalibTextFromBytes(const std::string& bytes)
{
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}
