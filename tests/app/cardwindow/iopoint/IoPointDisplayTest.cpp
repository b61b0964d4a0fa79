/*
 * Checks how IoPointWidget draws one input or output row from a CardSnapshot built by
 * MakeSnapshot, with a null datalink. Each test changes a few snapshot fields, calls
 * UpdateFromSnapshot and reads labels and group visibility by object name through TextOf, Child
 * and Shown. The tests cover names and colours, units and master references, which optional groups
 * show, which fields latch on the first snapshot, the raw-value key chord, and the errors for a
 * bad direction or index. The fixture releases every key held in the KeyStateTracker instance
 * after each test, so a held key cannot leak into the next one.
 */
#include "app/cardwindow/iopoint/IoPointWidget.h"
#include "app/core/HiddenKeySequences.h"
#include "app/core/KeyStateTracker.h"
#include "tests/app/support/IoPointTestSupport.h"
#include "tests/app/support/ModalDriver.h"

#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPalette>
#include <QTest>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// Colours the tests expect: row backgrounds alternate Lavender and White, reference labels use
// DarkRed, and an active override label uses LightBlue.
const QColor Lavender(204, 204, 255);
const QColor White(255, 255, 255);
const QColor LightBlue(153, 217, 234);
const QColor DarkRed(128, 0, 0);

class IoPointDisplay : public testing::Test {
protected:
    void TearDown() override { KeyStateTracker::Instance().ReleaseAll(); }
};

TEST_F(IoPointDisplay, NameAndRowColourFollowDirectionAndIndex)
{
    struct Case {
        int direction;
        unsigned index;
        const char* name;
        QColor row;
    };
    // Even indices get Lavender and odd ones White, and the name is the direction word with index
    // + 1 on a second line, so index 22 gives Input\n23.
    const Case cases[] = {
        {0, 0, "Input\n1", Lavender},  {0, 1, "Input\n2", White},    {0, 22, "Input\n23", Lavender},
        {1, 0, "Output\n1", Lavender}, {1, 23, "Output\n24", White},
    };
    const CardSnapshot snapshot = MakeSnapshot(4, 6, 24, 24);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IoPointWidget row(nullptr, c.direction, c.index, nullptr);
        // Before any snapshot has arrived, the name shows a question mark.
        EXPECT_EQ("?", TextOf(row, "ioPointNameLabel"));
        row.UpdateFromSnapshot(snapshot);
        EXPECT_EQ(QString::fromLatin1(c.name), TextOf(row, "ioPointNameLabel"));
        EXPECT_TRUE(row.autoFillBackground());
        EXPECT_EQ(c.row, row.palette().color(QPalette::Active, QPalette::Window));
        // The background is set for both the Active and the Disabled colour groups, so a disabled
        // row keeps its stripe.
        EXPECT_EQ(c.row, row.palette().color(QPalette::Disabled, QPalette::Window));
        for (const char* ref : {"valueRefLabel", "lowerLimitRefLabel", "upperLimitRefLabel"})
            EXPECT_EQ(DarkRed, Child(row, ref)->palette().color(QPalette::Inactive, QPalette::WindowText)) << ref;
    }
}

TEST_F(IoPointDisplay, ValueAndOffsetCarryTheProfilesUnit)
{
    struct Case {
        const char* profileName;
        float value;
        float offset;
        const char* valueText;
        const char* offsetText;
    };
    // Every case puts its profile at id 9 with the same second field, so the unit after the number
    // comes from the profile name: V for the volts profile, none for the level sensor, °C for
    // PT100, % for the potentiometer and mA for 4-20 milliamps. Numbers show two decimals, so
    // -3.333 becomes -3.33, and a missing unit leaves a bare trailing space.
    const Case cases[] = {
        {"0-10 Volts", 12.5f, 0.25f, "12.50 V", "0.25 V"},
        {"Level sensor", 12.5f, -1.0f, "12.50 ", "-1.00 "},
        {"PT100 Sensor", -3.333f, 0.0f,
         "-3.33 \xB0"
         "C",
         ""},
        {"Potentiometer 5k", 50.0f, 0.0f, "50.00 %", ""},
        {"4-20 milliamps", 4.0f, 0.0f, "4.00 mA", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profileName);
        CardSnapshot snapshot = MakeSnapshot(4, 6, 24, 24);
        (*snapshot.scalingProfiles)[9] = {c.profileName, "C26"};
        snapshot.profileIds.inputs[3] = 9;
        snapshot.values.inputs[3] = c.value;
        snapshot.offsets.inputs[3] = c.offset;
        IoPointWidget row(nullptr, 0, 3, nullptr);
        row.UpdateFromSnapshot(snapshot);
        EXPECT_EQ(QString::fromLatin1(c.profileName), TextOf(row, "scalingLabel"));
        EXPECT_EQ(QString::fromLatin1(c.valueText), TextOf(row, "valueLabel"));
        EXPECT_EQ(QString::fromLatin1(c.offsetText), TextOf(row, "offsetLabel"));
        // In these cases the offset group shows exactly when the offset is non-zero, and a zero
        // offset leaves the offset text empty.
        EXPECT_EQ(c.offset != 0.0f, Shown(row, "additionalOffsetWidget"));
    }
}

TEST_F(IoPointDisplay, MasterReferencesOfValueAndLimits)
{
    struct Case {
        const char* name;
        int cardType;
        int direction;
        unsigned index;
        unsigned profileId;
        unsigned reg909;
        const char* valueRef;
        const char* lowerRef;
        const char* upperRef;
    };
    // Each limit reference ends in the point's index, and for outputs of type 3 and 4 cards it
    // sits 50 higher than for inputs or an Output Card (D654 and D651 against D603). The value
    // reference changes with profile and card type, and the prefix follows reg909 as the table
    // pairs them.
    const Case cases[] = {
        {"digital output", 4, 1, 4, 65535, 0x0102, "A2.C4.A", "A2.D654.C", "A2.D154.C"},
        {"digital input", 4, 0, 3, 65535, 5, "A5.A3.A", "A5.D603.C", "A5.D103.C"},
        {"analogue input", 4, 0, 2, 7, 5, "A5.B10352.C26", "A5.D602.C", "A5.D102.C"},
        {"analogue output", 3, 1, 1, 7, 0x0102, "A2.D10351.C26", "A2.D651.C", "A2.D151.C"},
        {"type 4 output", 4, 1, 3, 0, 2, "A2.D10003.C", "A2.D653.C", "A2.D153.C"},
        {"Output Card output", 2, 1, 3, 0, 2, "A2.D10003.C", "A2.D603.C", "A2.D103.C"},
        {"Input Card input", 1, 0, 3, 0, 2, "A2.B10003.C", "A2.D603.C", "A2.D103.C"},
        {"unknown profile", 4, 0, 3, 42, 2, "", "A2.D603.C", "A2.D103.C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A type 2 card is built with no inputs and a type 1 card with no outputs.
        const unsigned inputs = c.cardType == 2 ? 0 : 24;
        const unsigned outputs = c.cardType == 1 ? 0 : 24;
        CardSnapshot snapshot = MakeSnapshot(c.cardType, 6, inputs, outputs);
        snapshot.reg909 = static_cast<std::uint16_t>(c.reg909);
        snapshot.profileIds.For(static_cast<Korvanel::IoDirection>(c.direction))[c.index] =
            static_cast<std::uint16_t>(c.profileId);
        IoPointWidget row(nullptr, c.direction, c.index, nullptr);
        row.UpdateFromSnapshot(snapshot);
        const QString valueRef = QString::fromLatin1(c.valueRef);
        EXPECT_EQ(valueRef, TextOf(row, "valueRefLabel"));
        // An unknown profile gives an empty reference and an empty tooltip; otherwise the tooltip
        // puts the object tester path in front of the reference.
        EXPECT_EQ(valueRef.isEmpty() ? QString() : "Object tester reference: IP.CDIP.S1." + valueRef,
                  Child(row, "valueRefLabel")->toolTip());
        EXPECT_EQ(QString::fromLatin1(c.lowerRef), TextOf(row, "lowerLimitRefLabel"));
        EXPECT_EQ(QString::fromLatin1(c.upperRef), TextOf(row, "upperLimitRefLabel"));
    }
}

TEST_F(IoPointDisplay, ProfileDecidesScalingTextAndLimitsRow)
{
    struct Case {
        unsigned profileId;
        const char* scaling;
        bool limitsShown;
    };
    // Of these ids, only profile 0 shows the limits row; 65535 shows as Digital, and an id with no
    // profile shows as ?.
    const Case cases[] = {
        {0, "Voltage 0-10V <-> lower-upper", true},
        {7, "0-10 Volts", false},
        {65535, "Digital", false},
        {42, "?", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scaling);
        CardSnapshot snapshot = MakeSnapshot(4, 6, 24, 24);
        snapshot.profileIds.outputs[5] = static_cast<std::uint16_t>(c.profileId);
        IoPointWidget row(nullptr, 1, 5, nullptr);
        row.UpdateFromSnapshot(snapshot);
        EXPECT_EQ(QString::fromLatin1(c.scaling), TextOf(row, "scalingLabel"));
        EXPECT_EQ(c.limitsShown, Shown(row, "limitsWidget"));
    }
}

TEST_F(IoPointDisplay, OnlyProfilesThatFitThePointAreKnown)
{
    // Output 3 of a type 3 card carries digital signals only: a voltage profile does not fit it.
    CardSnapshot snapshot = MakeSnapshot(3, 6, 6, 9);
    // Output 2 gets the same profile, to show that it is accepted where it fits.
    snapshot.profileIds.outputs[3] = 7;
    snapshot.profileIds.outputs[2] = 7;
    IoPointWidget digitalOnly(nullptr, 1, 3, nullptr);
    digitalOnly.UpdateFromSnapshot(snapshot);
    EXPECT_EQ("?", TextOf(digitalOnly, "scalingLabel"));
    // A profile that does not fit the point also leaves the value reference empty.
    EXPECT_EQ("", TextOf(digitalOnly, "valueRefLabel"));
    IoPointWidget voltage(nullptr, 1, 2, nullptr);
    voltage.UpdateFromSnapshot(snapshot);
    EXPECT_EQ("0-10 Volts", TextOf(voltage, "scalingLabel"));
}

TEST_F(IoPointDisplay, CardTextsAreLatin1PlainTextAndUnitsAreNotSubstitutedAgain)
{
    CardSnapshot snapshot = MakeSnapshot(4, 6, 24, 24);
    // Card texts come in as Latin-1 bytes, and any markup, entities or %1 placeholders in them
    // must come through exactly as written.
    snapshot.labels.inputs[2] = "Caf\xE9 <b>hot</b> %1";
    snapshot.partNumbers.inputs[2] = "PN-\xB5\xFF";
    snapshot.ioNotes.inputs[2] = "<i>note</i> &amp;";
    (*snapshot.scalingProfiles)[7] = {"Fl\xFC"
                                      "ss & <b>Volts</b>",
                                      "%1<b>"};
    snapshot.profileIds.inputs[2] = 7;
    IoPointWidget row(nullptr, 0, 2, nullptr);
    row.UpdateFromSnapshot(snapshot);

    EXPECT_EQ(QString::fromUtf8("Café <b>hot</b> %1"), TextOf(row, "labelLabel"));
    EXPECT_EQ(QString::fromUtf8("PN-µÿ"), TextOf(row, "partNumLabel"));
    EXPECT_EQ("<i>note</i> &amp;", TextOf(row, "ioNotesLabel"));
    EXPECT_EQ(QString::fromUtf8("Flüss & <b>Volts</b>"), TextOf(row, "scalingLabel"));
    // The profile's second field becomes the tail of the value reference, and its %1 stays
    // unsubstituted.
    EXPECT_EQ("A2.B10352.%1<b>", TextOf(row, "valueRefLabel"));
    // Plain text format stops markup in card texts from being rendered.
    for (const char* name : {"labelLabel", "partNumLabel", "ioNotesLabel", "scalingLabel", "valueRefLabel",
                             "valueLabel", "lowerLimitRefLabel", "calibDateLabel"})
        EXPECT_EQ(Qt::PlainText, Child<QLabel>(row, name)->textFormat()) << name;
    // The tooltip guesses its format: markup-like units are escaped so they show as written.
    const QString tip = Child(row, "valueRefLabel")->toolTip();
    EXPECT_TRUE(tip.contains("%1&lt;b&gt;")) << tip.toStdString();
    EXPECT_FALSE(tip.contains("%1<b>"));
}

// Expected visibility of each optional group, with link standing for the show-all-items link.
struct Visibility {
    bool offset, partNumber, calibrationDate, longTermStats, notes, link;
};

struct VisibilityCase {
    const char* name;
    int cardType;
    unsigned firmware;
    int direction;
    bool digital;
    float offset;
    const char* partNumber;
    Korvanel::Date date;
    const char* note;
    Visibility firstSnapshot;
    Visibility afterLink; // the link clicked (when shown)
};

// In the cases below, firmware level 6 shows the link, while level 5 hides the link and every
// group. After the link, the offset group shows for inputs only and notes stay hidden on Input and
// Output Cards. Long-term statistics show only for a digital input, and they show already on the
// first snapshot.
TEST_F(IoPointDisplay, OptionalGroupsShowWhenTheyHoldSomethingOrWhenAskedFor)
{
    const Korvanel::Date none{};
    const Korvanel::Date date{5, 3, 2014};
    const VisibilityCase cases[] = {
        {"empty input, level 6, type 4",
         4,
         6,
         0,
         false,
         0,
         "",
         none,
         "",
         {false, false, false, false, false, true},
         {true, true, true, false, true, false}},
        {"empty output, level 6, type 4",
         4,
         6,
         1,
         false,
         0,
         "",
         none,
         "",
         {false, false, false, false, false, true},
         {false, true, true, false, true, false}},
        {"filled input, level 6, type 3",
         3,
         6,
         0,
         false,
         1.5f,
         "PN",
         date,
         "n",
         {true, true, true, false, true, true},
         {true, true, true, false, true, false}},
        {"digital input, level 6",
         4,
         6,
         0,
         true,
         0,
         "",
         none,
         "",
         {false, false, false, true, false, true},
         {true, true, true, true, true, false}},
        {"digital output, level 6",
         4,
         6,
         1,
         true,
         0,
         "",
         none,
         "",
         {false, false, false, false, false, true},
         {false, true, true, false, true, false}},
        {"digital input, level 5",
         4,
         5,
         0,
         true,
         0,
         "",
         none,
         "",
         {false, false, false, false, false, false},
         {false, false, false, false, false, false}},
        {"output card, level 6: no notes",
         2,
         6,
         1,
         false,
         0,
         "",
         none,
         "",
         {false, false, false, false, false, true},
         {false, true, true, false, false, false}},
        {"input card input, level 6: no notes",
         1,
         6,
         0,
         false,
         0,
         "",
         none,
         "",
         {false, false, false, false, false, true},
         {true, true, true, false, false, false}},
    };
    for (const VisibilityCase& c : cases) {
        SCOPED_TRACE(c.name);
        const unsigned inputs = c.cardType == 2 ? 0 : 24;
        const unsigned outputs = c.cardType == 1 ? 0 : 24;
        CardSnapshot snapshot = MakeSnapshot(c.cardType, c.firmware, inputs, outputs);
        const auto dir = static_cast<Korvanel::IoDirection>(c.direction);
        // 65535 makes the point digital, while 7 is the 0-10 Volts profile that other tests read
        // from the same snapshot list.
        snapshot.profileIds.For(dir)[1] = c.digital ? 65535 : 7;
        snapshot.offsets.For(dir)[1] = c.offset;
        snapshot.partNumbers.For(dir)[1] = c.partNumber;
        snapshot.calibrationDates.For(dir)[1] = c.date;
        snapshot.ioNotes.For(dir)[1] = c.note;
        IoPointWidget row(nullptr, c.direction, 1, nullptr);
        row.UpdateFromSnapshot(snapshot);

        const auto check = [&](const Visibility& v) {
            EXPECT_EQ(v.offset, Shown(row, "additionalOffsetWidget"));
            EXPECT_EQ(v.partNumber, Shown(row, "partNumberWidget"));
            EXPECT_EQ(v.calibrationDate, Shown(row, "calibrationDateWidget"));
            EXPECT_EQ(v.longTermStats, Shown(row, "longTermStatsWidget"));
            EXPECT_EQ(v.notes, Shown(row, "notesWidget"));
            EXPECT_EQ(v.link, Shown(row, "showAllItemsLink"));
            // The override group depends on direction alone and does not wait for the link.
            EXPECT_EQ(c.direction == 1, Shown(row, "overrideItemsWidget"));
        };
        {
            SCOPED_TRACE("first snapshot");
            check(c.firstSnapshot);
        }
        // Rows without the link skip the second check, so afterLink of the level 5 case is never
        // compared.
        if (c.firstSnapshot.link) {
            SCOPED_TRACE("after the link");
            // The link text does not matter here: other tests open the groups with an empty one.
            emit Child<QLabel>(row, "showAllItemsLink")->linkActivated(QStringLiteral("\"dummy\""));
            check(c.afterLink);
        }
    }
}

TEST_F(IoPointDisplay, CalibrationDateShowsDayMonthYearAndAZeroDateStaysHidden)
{
    struct Case {
        Korvanel::Date date;
        bool shown;
        const char* text;
    };
    // An all-zero date hides the group, and the other dates here show it. Only a valid date gets
    // text, shown as dd / MM / yyyy with spaces around the slashes.
    const Case cases[] = {
        {{5, 3, 2014}, true, "05 / 03 / 2014"},
        {{0, 0, 0}, false, ""},
        {{31, 2, 2020}, true, ""}, // impossible: the group shows, the text is empty
        {{0, 0, 2021}, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CardSnapshot snapshot = MakeSnapshot(4, 6, 24, 24);
        snapshot.calibrationDates.outputs[0] = c.date;
        IoPointWidget row(nullptr, 1, 0, nullptr);
        row.UpdateFromSnapshot(snapshot);
        EXPECT_EQ(c.shown, Shown(row, "calibrationDateWidget"));
        EXPECT_EQ(QString::fromLatin1(c.text), TextOf(row, "calibDateLabel"));
    }
}

// Label and limits keep what the first snapshot gave, while scaling, value and override value are
// redrawn on every snapshot. With two decimals, 9.125 shows as 9.13.
TEST_F(IoPointDisplay, StaticFieldsLatchOnTheFirstSnapshotWhileValuesFollowEveryOne)
{
    CardSnapshot snapshot = MakeSnapshot(4, 6, 24, 24);
    snapshot.labels.outputs[2] = "Pump";
    snapshot.lowerLimits.outputs[2] = -2;
    snapshot.upperLimits.outputs[2] = 300;
    snapshot.values.outputs[2] = 1.0f;
    IoPointWidget row(nullptr, 1, 2, nullptr);
    row.UpdateFromSnapshot(snapshot);
    EXPECT_EQ("Pump", TextOf(row, "labelLabel"));
    EXPECT_EQ("-2", TextOf(row, "lowerLimitLabel"));
    EXPECT_EQ("300", TextOf(row, "upperLimitLabel"));
    // No unit follows the value for this point, only a space.
    EXPECT_EQ("1.00 ", TextOf(row, "valueLabel"));

    snapshot.labels.outputs[2] = "Fan";
    snapshot.lowerLimits.outputs[2] = 7;
    snapshot.profileIds.outputs[2] = 7;
    snapshot.values.outputs[2] = 2.5f;
    snapshot.overrideValues[2] = 9.125f;
    row.UpdateFromSnapshot(snapshot);
    EXPECT_EQ("Pump", TextOf(row, "labelLabel"));
    EXPECT_EQ("-2", TextOf(row, "lowerLimitLabel"));
    EXPECT_EQ("Voltage 0-10V <-> lower-upper", TextOf(row, "scalingLabel"));
    EXPECT_EQ("2.50 ", TextOf(row, "valueLabel"));
    EXPECT_EQ("9.13 ", TextOf(row, "overrideValueLabel"));
}

TEST_F(IoPointDisplay, OverrideStateChangesTextAndColourOnlyWhenItChanges)
{
    CardSnapshot snapshot = MakeSnapshot(4, 6, 24, 24);
    IoPointWidget row(nullptr, 1, 1, nullptr); // odd index: white row
    QLabel* state = Child<QLabel>(row, "overrideActiveLabel");
    EXPECT_EQ("Off", state->text());
    EXPECT_TRUE(state->autoFillBackground());

    struct Step {
        bool active;
        const char* text;
        QColor background;
    };
    // The first step keeps the initial Off, so the palette must be left untouched. Turning the
    // override off again restores the row's White rather than keeping LightBlue.
    const Step steps[] = {
        {false, "Off", QColor()}, {true, "ACTIVE", LightBlue}, {true, "ACTIVE", LightBlue}, {false, "Off", White}};
    for (const Step& s : steps) {
        snapshot.overrideActive[1] = s.active;
        const QPalette before = state->palette();
        row.UpdateFromSnapshot(snapshot);
        EXPECT_EQ(QString::fromLatin1(s.text), state->text());
        if (s.background.isValid())
            EXPECT_EQ(s.background, state->palette().color(QPalette::Active, state->backgroundRole()));
        else
            EXPECT_EQ(before, state->palette()); // unchanged state: the label is not touched
    }
}

TEST_F(IoPointDisplay, DigitalInputShowsLongTermStatistics)
{
    CardSnapshot snapshot = MakeSnapshot(4, 6, 24, 24);
    snapshot.profileIds.inputs[0] = 65535;
    // Times are in seconds and show as hours : minutes : seconds. 3725 s is 1 h 2 min 5 s, and
    // 360000 s is 100 h, so the hours are not wrapped at 24 or cut to two digits. The pulse count
    // above 2^31 prints as an unsigned number.
    snapshot.longTermLowTimes[0] = 3725;
    snapshot.longTermHighTimes[0] = 360000;
    snapshot.longTermPulseCounts[0] = 4000000000u;
    IoPointWidget row(nullptr, 0, 0, nullptr);
    row.UpdateFromSnapshot(snapshot);
    EXPECT_TRUE(Shown(row, "longTermStatsWidget"));
    EXPECT_EQ("01 : 02 : 05", TextOf(row, "longTermLowTimeLabel"));
    EXPECT_EQ("100 : 00 : 00", TextOf(row, "longTermHighTimeLabel"));
    EXPECT_EQ("4000000000", TextOf(row, "longTermPulseCountLabel"));
}

// The raw view needs Shift and the letter held together, and it is sampled at UpdateFromSnapshot,
// not when a key changes. In this table, level 2 has no raw values and keeps the scaled text.
TEST_F(IoPointDisplay, ShiftWithTheLetterKeyShowsRawValuesFromTheNextSnapshot)
{
    struct Case {
        const char* name;
        unsigned firmware;
        int direction;
        const char* rawText;
    };
    const Case cases[] = {
        {"input, level 6", 6, 0, "2048 raw"},
        {"output, level 3", 3, 1, "2048 raw"},
        {"input, level 2 (no raw values)", 2, 0, "12.50 V"},
    };
    KeyStateTracker& keys = KeyStateTracker::Instance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CardSnapshot snapshot = MakeSnapshot(4, c.firmware, 24, 24);
        const auto dir = static_cast<Korvanel::IoDirection>(c.direction);
        snapshot.profileIds.For(dir)[4] = 7;
        snapshot.values.For(dir)[4] = 12.5f;
        // The snapshot carries a raw value only for firmware level 3 and above.
        if (c.firmware >= 3)
            snapshot.rawValues.For(dir)[4] = 2048;
        IoPointWidget row(nullptr, c.direction, 4, nullptr);
        row.UpdateFromSnapshot(snapshot);
        EXPECT_EQ("12.50 V", TextOf(row, "valueLabel"));

        keys.Press(Qt::Key_Shift);
        EXPECT_EQ("12.50 V", TextOf(row, "valueLabel")); // sampled at the next snapshot only
        row.UpdateFromSnapshot(snapshot);
        EXPECT_EQ("12.50 V", TextOf(row, "valueLabel")) << "Shift alone";
        keys.Press(HiddenKeySequences::RawViewLetter);
        row.UpdateFromSnapshot(snapshot);
        EXPECT_EQ(QString::fromLatin1(c.rawText), TextOf(row, "valueLabel"));
        keys.Release(Qt::Key_Shift);
        row.UpdateFromSnapshot(snapshot);
        EXPECT_EQ("12.50 V", TextOf(row, "valueLabel")) << "letter alone";
        // Keys are released each round so the next case starts with none held; TearDown releases
        // them again after the test.
        keys.ReleaseAll();
    }
}

TEST_F(IoPointDisplay, InputValueIgnoresClicksAndHasNoOverrideGroup)
{
    const CardSnapshot snapshot = MakeSnapshot(4, 6, 24, 24);
    IoPointWidget input(nullptr, 0, 0, nullptr);
    IoPointWidget output(nullptr, 1, 0, nullptr);
    input.UpdateFromSnapshot(snapshot);
    output.UpdateFromSnapshot(snapshot);
    EXPECT_FALSE(Shown(input, "overrideItemsWidget"));
    EXPECT_TRUE(Shown(output, "overrideItemsWidget"));

    // A click on the input's value opens nothing: a dialog would still be open when the click returns.
    input.show();
    // The step would cancel any dialog that opened; dialogOpened staying false shows that none
    // appeared.
    bool dialogOpened = false;
    ModalDriver driver({[&](QWidget* modal) {
        dialogOpened = true;
        ModalDriver::Press(modal, QDialogButtonBox::Cancel);
    }});
    QTest::mouseClick(Child(input, "valueLabel"), Qt::LeftButton);
    EXPECT_FALSE(dialogOpened);
}

TEST_F(IoPointDisplay, WarningLinkExplainsTheMasterController)
{
    const CardSnapshot snapshot = MakeSnapshot(4, 6, 24, 24);
    IoPointWidget row(nullptr, 1, 0, nullptr);
    row.UpdateFromSnapshot(snapshot);
    QString text;
    QString title = "<unset>";
    QWidget* parent = nullptr;
    // The step copies the box's text, title and parent before closing it, so the checks below read
    // copies, not the closed box.
    ModalDriver driver({[&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(nullptr, box);
        text = box->text();
        title = box->windowTitle();
        parent = box->parentWidget();
        ModalDriver::Press(modal, QMessageBox::Ok);
    }});
    emit Child<QLabel>(row, "warningLabel")->linkActivated(QStringLiteral("\"dummy\""));
    EXPECT_TRUE(driver.AllStepsRan());
    EXPECT_EQ("Warning - Adjusting the Upper and Lower limits will change the values read by the master controller."
              "\r\n\r\nThe master controller may overwrite these values back to the ones stored within it.",
              text);
    // The box has an empty title and is parented to the row.
    EXPECT_EQ("", title);
    EXPECT_EQ(&row, parent);
}

TEST_F(IoPointDisplay, ABadDirectionOrAShortSnapshotIsRefusedWithoutReadingPastAnArray)
{
    const CardSnapshot snapshot = MakeSnapshot(4, 6, 24, 24);
    // Direction 2 is neither input nor output. The update throws before drawing anything, so the
    // name keeps its ?.
    IoPointWidget badDirection(nullptr, 2, 0, nullptr);
    try {
        badDirection.UpdateFromSnapshot(snapshot);
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        EXPECT_STREQ("Invalid IO direction", e.what());
    }
    EXPECT_EQ("?", TextOf(badDirection, "ioPointNameLabel"));

    // Index 24 is one past the snapshot's 24 inputs, so the update must throw std::out_of_range
    // rather than read past the array.
    IoPointWidget beyond(nullptr, 0, 24, nullptr);
    EXPECT_THROW(beyond.UpdateFromSnapshot(snapshot), std::out_of_range);

    // An input of a snapshot without overrides or statistics for it.
    CardSnapshot shortDynamic = MakeSnapshot(4, 6, 24, 24);
    // The input arrays stay full, but overrideActive is cut to two entries, so index 2 has no
    // entry there and the update throws.
    shortDynamic.overrideActive.resize(2);
    IoPointWidget third(nullptr, 0, 2, nullptr);
    EXPECT_THROW(third.UpdateFromSnapshot(shortDynamic), std::out_of_range);
}

} // namespace
