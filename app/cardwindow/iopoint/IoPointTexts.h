#pragma once

#include <QDate>
#include <QString>
#include <string>

// Texts of an IO point row: card texts (Latin-1 bytes), units, durations, dates, and reading
// back the numbers a field shows.
namespace IoPointTexts {

// Each byte one character.
QString FromCardText(const std::string& bytes);
// Characters outside Latin-1 become "?".
std::string ToCardText(const QString& text);

// The unit implied by words of a scaling profile's name; empty when none matches.
QString UnitAbbreviation(const QString& profileName);
// The value in fixed notation with 2 decimals, a space, then the unit (ends in a space when the
// unit is empty).
QString ValueWithUnit(double value, const QString& unit);
// "hh : mm : ss", the hours not wrapped at 24.
QString FormatDuration(unsigned seconds);
// "dd / MM / yyyy"; empty for an impossible date.
QString FormatCalibrationDate(const QDate& date);

// The field's text up to its first space as a decimal number; 0 when it is not one.
float FirstWordAsFloat(const QString& text);
// The whole text as a decimal integer; 0 when it is not one.
int WholeTextAsInt(const QString& text);

} // namespace IoPointTexts
