/*
 * Checks the I/O point text helpers with tables of inputs and the texts expected back. It covers
 * units picked from profile names, duration, date and value formats, and start values parsed from
 * field text. It also checks Latin-1 conversion of card texts and raw output codes. The last check
 * is the escaping of the master reference tooltip.
 */
#include "app/cardwindow/iopoint/IoPointTexts.h"

#include "app/cardwindow/iopoint/IoPointMasterReference.h"
#include "app/cardwindow/iopoint/IoPointRawCode.h"

#include <QTextDocument>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

TEST(IoPointTexts, UnitFromTheFirstWordFoundInTheProfileName)
{
    const QString degrees = QString(QChar(0xB0)) + "C";
    struct Case {
        const char* name;
        QString unit;
    };
    // The lower-case "ohms" still gives "Ohms", so case does not matter there, and "ohms" wins
    // over "potentiometer".
    const Case cases[] = {
        {"0-10 Volts", "V"},
        {"Voltage 0-10V <-> 0-100%", "%"},
        {"Volts as %", "%"}, // "%" is looked for first
        {"4-20 MilliAmps", "mA"},
        {"Resistance in Ohms", "Ohms"},
        {"Potentiometer 5k", "%"},
        {"10K potentiometer ohms", "Ohms"},
        {"Thermistor 10K", degrees},
        {"PT100 Sensor", degrees},
        {"PTC Staefa", degrees},
        {"PTCStaefa", ""}, // "ptc " needs its space
        {"Voltage 0-10V", ""},
        {"Digital", ""},
        {"?", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.unit, IoPointTexts::UnitAbbreviation(QString::fromLatin1(c.name))) << c.name;
}

TEST(IoPointTexts, DurationsDatesAndValues)
{
    // The format is hours : minutes : seconds, each padded to two digits: 3725 = 1·3600 + 2·60 +
    // 5.
    EXPECT_EQ("01 : 02 : 05", IoPointTexts::FormatDuration(3725));
    EXPECT_EQ("100 : 00 : 00", IoPointTexts::FormatDuration(360000));
    EXPECT_EQ("00 : 00 : 00", IoPointTexts::FormatDuration(0));
    // Hours are not capped: 4294967295 s is 1193046 h (4294965600 s) plus 1695 s, which is 28 min
    // 15 s.
    EXPECT_EQ("1193046 : 28 : 15", IoPointTexts::FormatDuration(std::numeric_limits<unsigned>::max()));
    EXPECT_EQ("05 / 03 / 2014", IoPointTexts::FormatCalibrationDate(QDate(2014, 3, 5)));
    // An invalid date, the 31st of February, gives an empty text.
    EXPECT_EQ("", IoPointTexts::FormatCalibrationDate(QDate(2020, 2, 31)));
    EXPECT_EQ("12.50 V", IoPointTexts::ValueWithUnit(12.5, "V"));
    // Two decimals are kept, so -0.005 rounds to "-0.01"; the space stays even with no unit.
    EXPECT_EQ("-0.01 ", IoPointTexts::ValueWithUnit(-0.005, ""));
    // A unit of "%1" stays literal and is not used as a placeholder.
    EXPECT_EQ("3.00 %1", IoPointTexts::ValueWithUnit(3, "%1"));
}

TEST(IoPointTexts, StartValuesReadFromTheFieldsText)
{
    struct Case {
        const char* text;
        float firstWord;
        int whole;
    };
    // FirstWordAsFloat reads the text before the first space and gives 0 if that fails.
    // WholeTextAsInt gives 0 unless the whole text is an integer, so "12.50 V" and "1e3 %" give 0.
    const Case cases[] = {
        {"12.50 V", 12.5f, 0}, {"2048 raw", 2048.0f, 0},   {"", 0.0f, 0}, {"-7", -7.0f, -7}, {"abc V", 0.0f, 0},
        {"1e3 %", 1000.0f, 0}, {"32767", 32767.0f, 32767},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(c.firstWord, IoPointTexts::FirstWordAsFloat(QString::fromLatin1(c.text))) << c.text;
        EXPECT_EQ(c.whole, IoPointTexts::WholeTextAsInt(QString::fromLatin1(c.text))) << c.text;
    }
}

TEST(IoPointTexts, CardTextsAreLatin1BothWays)
{
    // The length argument keeps the embedded NUL byte, which must survive the round trip.
    const std::string bytes("A\xE9\xFF\0B", 5);
    const QString shown = IoPointTexts::FromCardText(bytes);
    EXPECT_EQ(5, shown.size());
    EXPECT_EQ(QChar(0xE9), shown[1]);
    EXPECT_EQ(bytes, IoPointTexts::ToCardText(shown));
    // "€" has no Latin-1 byte, so it becomes '?', while "ä" maps to one byte.
    EXPECT_EQ("a?b\xE4", IoPointTexts::ToCardText(QString::fromUtf8("a€bä")));
}

TEST(IoPointRawCode, TruncatedTowardZeroToItsLowSixteenBitsOrRefused)
{
    struct Case {
        double entered;
        int expected; // -1: refused
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Examples: -1.0 truncates to -1, whose low 16 bits are 65535. 70000.5 gives 70000 - 65536 =
    // 4464. -2147483647 gives 1. Values outside the int range, infinities and NaN are refused.
    const Case cases[] = {
        {1234.9, 1234},      {-1.0, 65535},         {-0.9, 0},          {65536.0, 0},
        {70000.5, 4464},     {2147483647.0, 65535}, {-2147483647.0, 1}, {2147483648.0, -1},
        {-2147483648.0, -1}, {1e300, -1},           {inf, -1},          {-inf, -1},
        {std::nan(""), -1},
    };
    for (const Case& c : cases) {
        const std::optional<std::uint16_t> code = RawOutputCodeFor(c.entered);
        if (c.expected < 0)
            EXPECT_FALSE(code.has_value()) << c.entered;
        else
            EXPECT_EQ(c.expected, code.value_or(0xFFFF + 1)) << c.entered;
    }
}

TEST(IoPointMasterReference, TooltipStaysPlainText)
{
    EXPECT_EQ("Object tester reference: IP.CDIP.S1.A1.B2.C", IoPointMasterReference::Tooltip("A1.B2.C"));
    // The tags come back as entities, so the tooltip shows them as text rather than as bold.
    const QString escaped = IoPointMasterReference::Tooltip("A1.B2.<b>x</b>");
    EXPECT_TRUE(escaped.contains("&lt;b&gt;x&lt;/b&gt;")) << escaped.toStdString();
    EXPECT_TRUE(Qt::mightBeRichText(escaped));
}

} // namespace
