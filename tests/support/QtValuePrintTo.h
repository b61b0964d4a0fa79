#pragma once

// Failures show Qt values as text, not as the bytes of their objects: a QString (and so a
// QStringList) as its characters, a QByteArray as its bytes in quotes, sizes and rectangles as
// their numbers. Every Qt test file is compiled with this header first, so that gtest's printer
// for a type is the same in each of them.

#include <QByteArray>
#include <QChar>
#include <QDate>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringView>
#include <QVariant>
#include <ostream>
#if __has_include(<QColor>)
#include <QColor>
#endif

namespace QtValuePrinting {

// A character in quotes as written in C++: control characters, quotes and backslashes escaped.
inline void PrintEscaped(char32_t c, std::ostream& out)
{
    static const char hex[] = "0123456789abcdef";
    switch (c) {
    case '\n':
        out << "\\n";
        return;
    case '\r':
        out << "\\r";
        return;
    case '\t':
        out << "\\t";
        return;
    case '"':
        out << "\\\"";
        return;
    case '\\':
        out << "\\\\";
        return;
    default:
        break;
    }
    if (c < 0x20 || c == 0x7f)
        out << "\\x" << hex[(c >> 4) & 0xf] << hex[c & 0xf];
    else
        out << QString::fromUcs4(&c, 1).toStdString();
}

} // namespace QtValuePrinting

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"';
    for (const char32_t c : text.toUcs4())
        QtValuePrinting::PrintEscaped(c, *out);
    *out << '"';
}

inline void PrintTo(QStringView text, std::ostream* out)
{
    PrintTo(text.toString(), out);
}

inline void PrintTo(QLatin1String text, std::ostream* out)
{
    PrintTo(QString(text), out);
}

inline void PrintTo(QChar c, std::ostream* out)
{
    *out << '\'';
    QtValuePrinting::PrintEscaped(c.unicode(), *out);
    *out << "' (U+" << QString::number(c.unicode(), 16).rightJustified(4, QLatin1Char('0')).toUpper().toStdString()
         << ')';
}

// Bytes above 0x7e as \x escapes: a byte array need not be text.
inline void PrintTo(const QByteArray& bytes, std::ostream* out)
{
    static const char hex[] = "0123456789abcdef";
    *out << '"';
    for (const char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        if (b >= 0x80)
            *out << "\\x" << hex[b >> 4] << hex[b & 0xf];
        else
            QtValuePrinting::PrintEscaped(b, *out);
    }
    *out << "\" (" << bytes.size() << " bytes)";
}

inline void PrintTo(QSize size, std::ostream* out)
{
    *out << size.width() << " x " << size.height();
}

inline void PrintTo(QPoint point, std::ostream* out)
{
    *out << '(' << point.x() << ", " << point.y() << ')';
}

inline void PrintTo(const QRect& rect, std::ostream* out)
{
    *out << rect.width() << " x " << rect.height() << " at (" << rect.x() << ", " << rect.y() << ')';
}

inline void PrintTo(const QMargins& margins, std::ostream* out)
{
    *out << "margins left " << margins.left() << ", top " << margins.top() << ", right " << margins.right()
         << ", bottom " << margins.bottom();
}

inline void PrintTo(const QDate& date, std::ostream* out)
{
    *out << (date.isValid() ? date.toString(Qt::ISODate).toStdString() : std::string("invalid date"));
}

inline void PrintTo(const QVariant& value, std::ostream* out)
{
    *out << "QVariant(" << (value.isValid() ? value.typeName() : "invalid");
    if (value.canConvert<QString>())
        *out << ", " << value.toString().toStdString();
    *out << ')';
}

#if __has_include(<QColor>)
inline void PrintTo(const QColor& colour, std::ostream* out)
{
    *out << (colour.isValid() ? colour.name(colour.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb).toStdString()
                              : std::string("invalid colour"));
}
#endif
