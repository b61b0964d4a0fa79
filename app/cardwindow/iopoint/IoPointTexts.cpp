/*
 * Converts between the card's Latin-1 bytes and Qt strings, and formats or parses the texts shown
 * in an IO point row. A unit is found by searching a lower-cased profile name for known words in a
 * fixed order. Durations are split into hours, minutes and seconds. Parsing returns 0 instead of
 * failing.
 */
#include "app/cardwindow/iopoint/IoPointTexts.h"

#include "app/widgets/CardDateFormat.h"

#include <QLocale>

namespace IoPointTexts {

namespace {

struct UnitWord {
    const char* word;
    const char* unit; // nullptr: degrees Celsius
};

// Searched in this order; the first word found decides.
const UnitWord UnitWords[] = {
    {"%", "%"},         {"volts", "V"},         {"milliamps", "mA"},
    {"ohms", "Ohms"},   {"potentiometer", "%"}, {"thermistor", nullptr},
    {"pt100", nullptr}, {"ptc ", nullptr},
};

constexpr char16_t DegreeSign = 0xB0;

QString TwoDigits(unsigned n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

} // namespace

QString FromCardText(const std::string& bytes)
{
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string ToCardText(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QString UnitAbbreviation(const QString& profileName)
{
    // Lower-cased with the current locale, so matching ignores case: "PT100 Sensor" finds "pt100"
    // and gives the degree sign followed by C.
    const QString lower = QLocale().toLower(profileName);
    for (const UnitWord& entry : UnitWords) {
        if (!lower.contains(QLatin1String(entry.word)))
            continue;
        if (entry.unit)
            return QLatin1String(entry.unit);
        return QString(QChar(DegreeSign)) + QLatin1Char('C');
    }
    return QString();
}

QString ValueWithUnit(double value, const QString& unit)
{
    return QStringLiteral("%1 %2").arg(QString::number(value, 'f', 2), unit);
}

QString FormatDuration(unsigned seconds)
{
    // For example, 90061 seconds gives 25 hours, then 61 % 60 = 1 remaining, so "25 : 01 : 01".
    return QStringLiteral("%1 : %2 : %3")
        .arg(TwoDigits(seconds / 3600), TwoDigits(seconds % 3600 / 60), TwoDigits(seconds % 60));
}

QString FormatCalibrationDate(const QDate& date)
{
    return date.isValid() ? date.toString(QString::fromLatin1(CardDateFormat)) : QString();
}

float FirstWordAsFloat(const QString& text)
{
    bool ok = false;
    // From "12.50 V" only "12.50" is parsed, giving 12.5. From "123 raw" it gives 123.
    const float value = text.section(QLatin1Char(' '), 0, 0).toFloat(&ok);
    return ok ? value : 0.0f;
}

int WholeTextAsInt(const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : 0;
}

} // namespace IoPointTexts
