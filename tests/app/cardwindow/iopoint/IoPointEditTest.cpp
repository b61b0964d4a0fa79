/*
 * Edits one row of IoPointWidget through its dialogs and checks what reaches the card and what the
 * row shows afterwards. ModalDriver runs scripted steps on each modal that a click opens, and
 * Enter, Press, ReadBox and Choose build those steps. IoPointEdits talks to a BEXOCardSimulator
 * through a RecordingByteLink, so frame counts show that a cancelled or refused edit sends
 * nothing, and Card() reads values back for comparison. IoPointEditsOnASilentCard puts a
 * FakeByteLink under the datalink, so every write times out and the row's warnings and unchanged
 * fields can be checked.
 */
#include "app/cardwindow/iopoint/IoPointWidget.h"
#include "card/KorvanelCommsCommon.h"
#include "card/KorvanelSnapshotGatherer.h"
#include "card/sim/BEXOCardSimulator.h"
#include "comms/modbus/ModbusMasterDatalink.h"
#include "tests/app/support/IoPointTestSupport.h"
#include "tests/app/support/ModalDriver.h"
#include "tests/card/CardTestSupport.h"
#include "tests/support/FakeByteLink.h"
#include "tests/support/RecordingByteLink.h"

#include <QDateEdit>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

using Step = ModalDriver::Step;
using Check = std::function<void(KorvanelCommsCommon& card)>;

// Plain ints, so QDialogButtonBox and QMessageBox button codes can both be passed to the same
// Press.
constexpr int Ok = QDialogButtonBox::Ok;
constexpr int Cancel = QDialogButtonBox::Cancel;

// What a dialog showed when it opened.
struct Seen {
    QString prompt;
    QString start;
    QWidget* parent = nullptr;
};

// A dialog without a promptLabel gives a marker text, so a missing prompt fails the comparison
// instead of crashing.
QString Prompt(QWidget* modal)
{
    auto* label = modal->findChild<QLabel*>(QStringLiteral("promptLabel"));
    return label ? label->text() : QStringLiteral("<no prompt>");
}

// Types a text into the dialog's line edit and clicks OK with the given keyboard modifiers.
Step Enter(const QString& text, Seen* seen = nullptr, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // Prompt, start text and parent are read before the text is replaced, so seen holds what the
    // dialog opened with. OK is clicked with the given modifiers rather than pressing Return,
    // since Shift+Return does not confirm.
    return [=](QWidget* modal) {
        if (seen)
            *seen = {Prompt(modal), ModalDriver::LineText(modal), modal->parentWidget()};
        ModalDriver::SetLineText(modal, text);
        auto* buttons = modal->findChild<QDialogButtonBox*>();
        ASSERT_NE(nullptr, buttons);
        QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton, modifiers);
    };
}

Step Press(int button)
{
    return [=](QWidget* modal) { ModalDriver::Press(modal, button); };
}

// Records a message box's text and closes it.
Step ReadBox(QString* text, QMessageBox::Icon* icon = nullptr)
{
    return [=](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(nullptr, box) << "expected a message box";
        *text = box->text();
        if (icon)
            *icon = box->icon();
        // Every message box in these tests is expected to have an empty window title.
        EXPECT_EQ("", box->windowTitle());
        box->button(QMessageBox::Ok)->click();
    };
}

// Shows the groups that start hidden, as the row's link does.
void ShowAllItems(const QWidget& row)
{
    emit Child<QLabel>(row, "showAllItemsLink")->linkActivated(QString());
}

void Click(const QWidget& row, const char* field)
{
    // A missing field is not clicked, so any steps stay unrun and Drive reports them.
    QWidget* target = Child(row, field);
    if (target)
        QTest::mouseClick(target, Qt::LeftButton);
}

// Runs the click under a driver and checks that every step ran and nothing was left open.
void Drive(const QWidget& row, const char* field, std::vector<Step> steps)
{
    ModalDriver driver(std::move(steps));
    Click(row, field);
    EXPECT_TRUE(driver.AllStepsRan()) << field;
    EXPECT_FALSE(driver.TimedOut()) << field;
}

// The simulated card as the gatherer reads it on a fresh card (read once: every test's card starts
// the same).
const CardSnapshot& FreshCardSnapshot()
{
    // The static is filled on the first call by a full gather from a fresh simulator, with notes
    // memory reset first; later calls reuse that copy.
    static const CardSnapshot snapshot = [] {
        BEXOCardSimulator::ResetNotesMemory();
        BEXOCardSimulator card;
        ModbusMasterDatalink modbus(&card);
        KorvanelSnapshotGatherer gatherer(&modbus);
        Take(gatherer.RefreshSnapshot());
        return gatherer.snapshot;
    }();
    return snapshot;
}

// One row of the simulated card, every frame to the card recorded.
class IoPointEdits : public testing::Test {
protected:
    void SetUp() override
    {
        // Calling it here forces the one-time read out of the test body, and the reset that
        // follows gives this test's card fresh notes memory.
        FreshCardSnapshot();
        BEXOCardSimulator::ResetNotesMemory();
    }
    void TearDown() override { BEXOCardSimulator::ResetNotesMemory(); }

    std::unique_ptr<IoPointWidget> Row(int direction, unsigned index,
                                       const CardSnapshot& snapshot = FreshCardSnapshot())
    {
        auto row = std::make_unique<IoPointWidget>(&modbus, direction, index, nullptr);
        row->UpdateFromSnapshot(snapshot);
        ShowAllItems(*row);
        row->show();
        // Counts are cleared after the row is built, so FrameCount covers only traffic caused by
        // the test's own clicks.
        link.ResetCounts();
        return row;
    }

    KorvanelCommsCommon& Card()
    {
        // The reader is made on first use over the same datalink, so its read-back frames also
        // pass through the recording link.
        if (!reader)
            reader = std::make_unique<KorvanelCommsCommon>(&modbus);
        return *reader;
    }

    // Declaration order matters: link wraps card and modbus uses link, so they are built in this
    // order and destroyed in reverse, with reader destroyed first.
    BEXOCardSimulator card;
    RecordingByteLink link{card};
    ModbusMasterDatalink modbus{&link};
    std::unique_ptr<KorvanelCommsCommon> reader;
};

struct LineEditCase {
    const char* name;
    const char* field;
    int direction;
    unsigned index;
    const char* prompt;
    QString start;
    QString entered;
    QString shownAfter;
    Check onCard;
};

TEST_F(IoPointEdits, LineEditFieldsAreWrittenAndWhatTheCardKeepsIsShown)
{
    // 45 characters, to show that a label keeps only its first 40.
    const QString fortyFive(45, QLatin1Char('x'));
    // Labels are cut to 40 characters and stored as Latin-1, with a character outside it becoming
    // ?. Offsets show two decimals and the point's unit, and the limits accept both ends of the
    // 16-bit signed range. The value and override value fields show 0.00 % after the write while
    // the card holds the entered number.
    const LineEditCase cases[] = {
        {"label", "labelLabel", 1, 2, "Enter new label:", "Output 3", "Pump 7", "Pump 7",
         [](KorvanelCommsCommon& c) { EXPECT_EQ("Pump 7", Take(c.GetIoLabel(Korvanel::Output, 2))); }},
        {"label cut to 40", "labelLabel", 0, 0, "Enter new label:", "Input 1", fortyFive, fortyFive.left(40),
         [](KorvanelCommsCommon& c) { EXPECT_EQ(std::string(40, 'x'), Take(c.GetIoLabel(Korvanel::Input, 0))); }},
        {"label in Latin-1", "labelLabel", 0, 1, "Enter new label:", "Input 2", QString::fromUtf8("Café €"),
         QString::fromUtf8("Café ?"),
         [](KorvanelCommsCommon& c) { EXPECT_EQ("Caf\xE9 ?", Take(c.GetIoLabel(Korvanel::Input, 1))); }},
        {"part number", "partNumLabel", 1, 0, "Enter new part-number:", "", "ABC-123", "ABC-123",
         [](KorvanelCommsCommon& c) { EXPECT_EQ("ABC-123", Take(c.GetIoPartNumber(Korvanel::Output, 0))); }},
        {"input offset", "offsetLabel", 0, 2, "Enter new offset:", "0", "1.5", "1.50 %",
         [](KorvanelCommsCommon& c) { EXPECT_FLOAT_EQ(1.5f, Take(c.GetIoOffsets(Korvanel::Input)).at(2)); }},
        {"output offset", "offsetLabel", 1, 1, "Enter new offset:", "0", "-0.5", "-0.50 %",
         [](KorvanelCommsCommon& c) { EXPECT_FLOAT_EQ(-0.5f, Take(c.GetIoOffsets(Korvanel::Output)).at(1)); }},
        {"lowest lower limit", "lowerLimitLabel", 1, 3, "Enter new lower limit:", "0", "-32768", "-32768",
         [](KorvanelCommsCommon& c) { EXPECT_EQ(-32768, Take(c.GetLowerLimits(Korvanel::Output)).at(3)); }},
        {"highest upper limit", "upperLimitLabel", 0, 0, "Enter new upper limit:", "0", "32767", "32767",
         [](KorvanelCommsCommon& c) { EXPECT_EQ(32767, Take(c.GetUpperLimits(Korvanel::Input)).at(0)); }},
        {"output value", "valueLabel", 1, 4, "Enter new value:", "0", "3.5", "0.00 %",
         [](KorvanelCommsCommon& c) {
             EXPECT_FLOAT_EQ(3.5f, Take(c.GetIoValues(Korvanel::Output)).at(4));
             EXPECT_EQ(0, Take(c.GetRawIoValue(Korvanel::Output, 4)));
         }},
        {"override value", "overrideValueLabel", 1, 5, "Enter new override value:", "0", "2.25", "0.00 %",
         [](KorvanelCommsCommon& c) { EXPECT_FLOAT_EQ(2.25f, Take(c.GetOverrideValues()).at(5)); }},
    };
    for (const LineEditCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto row = Row(c.direction, c.index);
        Seen seen;
        Drive(*row, c.field, {Enter(c.entered, &seen)});
        EXPECT_EQ(QString::fromLatin1(c.prompt), seen.prompt);
        EXPECT_EQ(c.start, seen.start);
        // Each dialog is parented to the row.
        EXPECT_EQ(row.get(), seen.parent);
        EXPECT_EQ(c.shownAfter, TextOf(*row, c.field));
        // The card is read back only after the row has shown its result.
        c.onCard(Card());
    }
}

TEST_F(IoPointEdits, StartValueIsTheFirstWordOfTheField)
{
    CardSnapshot snapshot = FreshCardSnapshot();
    snapshot.values.outputs[0] = 12.5f;
    snapshot.rawValues.outputs[0] = 2048;
    snapshot.lowerLimits.outputs[0] = -7;
    auto row = Row(1, 0, snapshot);
    Seen value;
    Seen limit;
    Drive(*row, "valueLabel", {[&](QWidget* modal) {
        value.start = ModalDriver::LineText(modal);
        ModalDriver::Press(modal, Cancel);
    }});
    Drive(*row, "lowerLimitLabel", {[&](QWidget* modal) {
        limit.start = ModalDriver::LineText(modal);
        ModalDriver::Press(modal, Cancel);
    }});
    // The start text is 12.5, not the two-decimal form the field shows, and the raw 2048 plays no
    // part in it.
    EXPECT_EQ("12.5", value.start);
    EXPECT_EQ("-7", limit.start);
    // Opening and cancelling both dialogs sends no frame at all.
    EXPECT_EQ(0u, link.FrameCount());
}

TEST_F(IoPointEdits, CancelOrNoSendsNothing)
{
    struct Case {
        const char* field;
        int direction;
        Step answer;
    };
    // The reset button asks Yes or No and the other fields offer Cancel; declining any of them
    // must send no frame.
    const Case cases[] = {
        {"labelLabel", 0, Press(Cancel)},
        {"partNumLabel", 0, Press(Cancel)},
        {"scalingLabel", 0, Press(Cancel)},
        {"valueLabel", 1, Press(Cancel)},
        {"offsetLabel", 0, Press(Cancel)},
        {"lowerLimitLabel", 0, Press(Cancel)},
        {"upperLimitLabel", 1, Press(Cancel)},
        {"overrideValueLabel", 1, Press(Cancel)},
        {"calibDateLabel", 1, Press(Cancel)},
        {"ioNotesLabel", 0, Press(Cancel)},
        {"longTermResetButton", 0, Press(QMessageBox::No)},
    };
    CardSnapshot snapshot = FreshCardSnapshot();
    snapshot.profileIds.inputs[1] = 65535; // a digital input has the reset button
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        auto row = Row(c.direction, 1, snapshot);
        // The button has no text to compare, so only the frame count is checked for it.
        const bool isButton = std::string(c.field) == "longTermResetButton";
        const QString before = isButton ? QString() : TextOf(*row, c.field);
        Drive(*row, c.field, {c.answer});
        EXPECT_EQ(0u, link.FrameCount());
        if (!isButton) {
            EXPECT_EQ(before, TextOf(*row, c.field));
        }
    }
}

TEST_F(IoPointEdits, LimitsOutsideSixteenBitsAreRefusedBeforeAnyTraffic)
{
    // 40000 and -32769 lie just outside the 16-bit signed range, and 2147483647 is the top of int.
    // Each is refused with an information box before any frame is sent, and the field keeps its 0.
    for (const char* entered : {"40000", "-32769", "2147483647"}) {
        SCOPED_TRACE(entered);
        auto row = Row(0, 0);
        QString message;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        Drive(*row, "lowerLimitLabel", {Enter(QString::fromLatin1(entered)), ReadBox(&message, &icon)});
        EXPECT_EQ("Value must be in the range -32768 to 32767.", message);
        EXPECT_EQ(QMessageBox::Information, icon);
        EXPECT_EQ(0u, link.FrameCount());
        EXPECT_EQ("0", TextOf(*row, "lowerLimitLabel"));
    }
}

TEST_F(IoPointEdits, ShiftOnOkWritesTheRawCodeInstead)
{
    struct Case {
        const char* entered;
        bool shift;
        int rawWritten; // -1: refused
        float valueWritten;
    };
    // With Shift on OK, the number is truncated toward zero and its low 16 bits are written as the
    // raw code, while the value stays 0. So 1234.9 gives 1234, -1 and -1.9 both give -1, read back
    // as 65535, and 70000.7 gives 70000 & 0xFFFF = 4464. 2147483520 is 0x7FFFFF80, giving 0xFF80.
    // 2147483648 and -3e9 do not fit a signed 32-bit int and are refused. Without Shift, 2.5 is
    // written as the value.
    const Case cases[] = {
        {"1234.9", true, 1234, 0.0f},
        {"-1", true, 65535, 0.0f},
        {"-1.9", true, 65535, 0.0f},
        {"70000.7", true, 70000 & 0xFFFF, 0.0f},
        {"2147483520", true, 0xFF80, 0.0f}, // the largest float below 2^31
        {"2147483648", true, -1, 0.0f},
        {"-3e9", true, -1, 0.0f},
        {"2.5", false, 0, 2.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entered);
        auto row = Row(1, 6);
        const Qt::KeyboardModifiers modifiers = c.shift ? Qt::ShiftModifier : Qt::NoModifier;
        std::vector<Step> steps = {[&](QWidget* modal) {
            // Shift+Return is not a way to confirm: the dialog stays open.
            QTest::keyClick(modal->findChild<QLineEdit*>(), Qt::Key_Return, Qt::ShiftModifier);
            EXPECT_TRUE(modal->isVisible());
            Enter(QString::fromLatin1(c.entered), nullptr, modifiers)(modal);
        }};
        QString message;
        if (c.rawWritten < 0)
            steps.push_back(ReadBox(&message));
        Drive(*row, "valueLabel", steps);
        if (c.rawWritten < 0) {
            EXPECT_EQ("Invalid value.", message);
            EXPECT_EQ(0u, link.FrameCount());
            continue;
        }
        EXPECT_EQ(c.rawWritten, Take(Card().GetRawIoValue(Korvanel::Output, 6)));
        EXPECT_FLOAT_EQ(c.valueWritten, Take(Card().GetIoValues(Korvanel::Output)).at(6));
        // Clear the raw code for the next case.
        Take(Card().SetRawOutputValue(6, 0));
    }
}

// A click writes the opposite of the state the label shows, not of the card's state: Off shown
// writes true, ACTIVE shown writes false. The label itself changes only when the next snapshot
// arrives.
TEST_F(IoPointEdits, OverrideFieldSwitchesTheStateItDoesNotShow)
{
    CardSnapshot snapshot = FreshCardSnapshot();
    auto row = Row(1, 0, snapshot);
    Drive(*row, "overrideActiveLabel", {});
    EXPECT_TRUE(Take(Card().GetOverrideActiveFlags()).at(0));
    EXPECT_EQ("Off", TextOf(*row, "overrideActiveLabel")); // until the next poll

    snapshot.overrideActive[0] = true;
    row->UpdateFromSnapshot(snapshot);
    EXPECT_EQ("ACTIVE", TextOf(*row, "overrideActiveLabel"));
    Drive(*row, "overrideActiveLabel", {});
    EXPECT_FALSE(Take(Card().GetOverrideActiveFlags()).at(0));
    EXPECT_EQ("ACTIVE", TextOf(*row, "overrideActiveLabel"));
}

TEST_F(IoPointEdits, CalibrationDateIsWrittenAndShownAsReadBack)
{
    auto row = Row(0, 3);
    ASSERT_TRUE(Shown(*row, "calibrationDateWidget"));
    QDate start;
    QString prompt;
    Drive(*row, "calibDateLabel", {[&](QWidget* modal) {
        prompt = Prompt(modal);
        auto* edit = modal->findChild<QDateEdit*>();
        ASSERT_NE(nullptr, edit);
        start = edit->date();
        edit->setDate(QDate(2024, 2, 1));
        ModalDriver::Press(modal, Ok);
    }});
    EXPECT_EQ("Set new calibration date:", prompt);
    // With no date on the card, the editor starts at 2000-01-01.
    EXPECT_EQ(QDate(2000, 1, 1), start);
    // The field then shows the date read back, as dd / MM / yyyy.
    EXPECT_EQ("01 / 02 / 2024", TextOf(*row, "calibDateLabel"));
    const Korvanel::Date written = Take(Card().GetCalibrationDate(Korvanel::Input, 3));
    EXPECT_EQ(1, written.day);
    EXPECT_EQ(2, written.month);
    EXPECT_EQ(2024, written.year);
}

TEST_F(IoPointEdits, LongTermResetClearsTheInputsThreeCountersOnYes)
{
    CardSnapshot snapshot = FreshCardSnapshot();
    snapshot.profileIds.inputs[4] = 65535;
    // Four non-zero bytes go into each of the three counter blocks at base + 4, so the reset can
    // be seen to zero them.
    const std::vector<unsigned char> nonZero = {0, 0, 0, 9};
    for (unsigned base : {65200u, 65250u, 65300u})
        card.SetHoldingBlock(base + 4, nonZero);
    auto row = Row(0, 4, snapshot);
    ASSERT_TRUE(Shown(*row, "longTermStatsWidget"));
    QString question;
    Drive(*row, "longTermResetButton", {[&](QWidget* modal) {
        question = qobject_cast<QMessageBox*>(modal)->text();
        ModalDriver::Press(modal, QMessageBox::Yes);
    }});
    EXPECT_EQ("Reset the three long term stats?", question);
    for (unsigned base : {65200u, 65250u, 65300u})
        EXPECT_EQ(std::vector<unsigned char>(4, 0), card.HoldingBlock(base + 4)) << base;
}

TEST_F(IoPointEdits, NoteIsWrittenAsLatin1AndATooLongOneIsRefused)
{
    auto row = Row(1, 2);
    QString prompt;
    const QString note = QString::fromUtf8("Line one\nZweite Zeile ä €");
    Drive(*row, "ioNotesLabel", {[&](QWidget* modal) {
        prompt = Prompt(modal);
        modal->findChild<QPlainTextEdit*>()->setPlainText(note);
        ModalDriver::Press(modal, Ok);
    }});
    EXPECT_EQ("Update notes:", prompt);
    // € has no Latin-1 code and is sent as ?, while ä keeps its Latin-1 byte and the newline
    // survives.
    EXPECT_EQ("Line one\nZweite Zeile \xE4 ?", Take(Card().GetIoNote(Korvanel::Output, 2)));
    EXPECT_EQ(QString::fromUtf8("Line one\nZweite Zeile ä ?"), TextOf(*row, "ioNotesLabel"));

    link.ResetCounts();
    QString warning;
    Drive(*row, "ioNotesLabel",
          {[&](QWidget* modal) {
               // 1025 characters are refused before any frame is sent, and the field keeps the
               // earlier note.
               modal->findChild<QPlainTextEdit*>()->setPlainText(QString(1025, QLatin1Char('n')));
               ModalDriver::Press(modal, Ok);
           },
           ReadBox(&warning)});
    EXPECT_EQ("Failed to change note: IO note too long", warning);
    EXPECT_EQ(0u, link.FrameCount());
    EXPECT_EQ(QString::fromUtf8("Line one\nZweite Zeile ä ?"), TextOf(*row, "ioNotesLabel"));
}

// Picks the radio button with this text, records what the dialog offered, and confirms.
Step Choose(const QString& choice, QStringList* offered = nullptr, QString* checked = nullptr)
{
    return [=](QWidget* modal) {
        QRadioButton* pick = nullptr;
        // Every radio button is visited, so offered and checked are filled even when no text
        // matches choice. OK is pressed whether or not a button was picked.
        for (QRadioButton* button : modal->findChildren<QRadioButton*>()) {
            if (offered)
                offered->push_back(button->text());
            if (checked && button->isChecked())
                *checked = button->text();
            if (button->text() == choice)
                pick = button;
        }
        if (pick)
            pick->setChecked(true);
        ModalDriver::Press(modal, Ok);
    };
}

TEST_F(IoPointEdits, ScalingChoiceWritesTheProfileAndRedrawsWhatDependsOnIt)
{
    // The offset is set on the card directly, outside the row, so the check after the profile
    // change sees the value the row reads back from the card.
    Take(Card().SetIoOffset(Korvanel::Input, 5, 2.0f));
    auto row = Row(0, 5);
    EXPECT_EQ("Voltage 0-10V <-> 0-100%", TextOf(*row, "scalingLabel"));
    QStringList offered;
    QString checked;
    Drive(*row, "scalingLabel", {Choose("Digital", &offered, &checked)});
    EXPECT_EQ("Voltage 0-10V <-> 0-100%", checked);
    EXPECT_TRUE(offered.contains("Thermistor Landis && Gyr HIGH")); // shows one literal "&"
    EXPECT_EQ("Digital", offered.back());
    // Digital is stored on the card as profile id 65535.
    EXPECT_EQ(65535, Take(Card().GetIoProfileIds(Korvanel::Input)).at(5));
    EXPECT_EQ("Digital", TextOf(*row, "scalingLabel"));
    EXPECT_EQ("A1.A5.A", TextOf(*row, "valueRefLabel"));
    EXPECT_EQ("2.00 ", TextOf(*row, "offsetLabel")); // read again, with the new unit
    EXPECT_TRUE(Shown(*row, "longTermStatsWidget"));
    EXPECT_FALSE(Shown(*row, "limitsWidget"));

    Drive(*row, "scalingLabel", {Choose("Voltage 0-10V <-> lower-upper")});
    // On this card the lower-upper voltage profile is id 2. Its reference and tooltip are redrawn,
    // the limits row comes back and the statistics group goes.
    EXPECT_EQ(2, Take(Card().GetIoProfileIds(Korvanel::Input)).at(5));
    EXPECT_EQ("A1.B10105.C", TextOf(*row, "valueRefLabel"));
    EXPECT_EQ("Object tester reference: IP.CDIP.S1.A1.B10105.C", Child(*row, "valueRefLabel")->toolTip());
    EXPECT_FALSE(Shown(*row, "longTermStatsWidget"));
    EXPECT_TRUE(Shown(*row, "limitsWidget"));
}

TEST_F(IoPointEdits, ScalingWithAnUnknownCurrentProfileStartsUnselectedAndOkWithoutChoiceSendsNothing)
{
    CardSnapshot snapshot = FreshCardSnapshot();
    snapshot.profileIds.outputs[0] = 1; // not a profile of this card
    auto row = Row(1, 0, snapshot);
    QString checked = "<none>";
    QString none = "<none>";
    Drive(*row, "scalingLabel", {Choose("<no such profile>", nullptr, &checked)});
    // No button starts checked when the current id is not in the list, and OK with none picked
    // sends nothing.
    EXPECT_EQ(none, checked);
    EXPECT_EQ(0u, link.FrameCount());
    EXPECT_EQ("?", TextOf(*row, "scalingLabel"));
}

TEST_F(IoPointEdits, AReadBackWithoutThisPointGivesTheWarningAndKeepsTheField)
{
    // A row for input 30 of a snapshot that has it, on a card that keeps only 24 inputs.
    CardSnapshot snapshot = MakeSnapshot(4, 6, 31, 31);
    snapshot.lowerLimits.inputs[30] = 5;
    snapshot.offsets.inputs[30] = 1.0f;
    struct Case {
        const char* field;
        Step answer;
        const char* prefix;
    };
    const Case cases[] = {
        {"lowerLimitLabel", Enter("9"), "Failed to change limit: "},
        {"offsetLabel", Enter("3"), "Failed to change value: "},
        {"scalingLabel", Choose("Digital"), "Failed to change scaling: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        auto row = Row(0, 30, snapshot);
        const QString before = TextOf(*row, c.field);
        QString warning;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        Drive(*row, c.field, {c.answer, ReadBox(&warning, &icon)});
        // The read-back after the write holds 24 values, so index 30 has none. The warning carries
        // the field's own prefix, and the field keeps its text.
        EXPECT_EQ(QString::fromLatin1(c.prefix) + "Card returned 24 values, none for this IO point", warning);
        EXPECT_EQ(QMessageBox::Warning, icon);
        EXPECT_EQ(before, TextOf(*row, c.field));
    }
}

// A card that never answers: every edit fails after the datalink's reply timeout.
class IoPointEditsOnASilentCard : public testing::Test {
protected:
    // SentCount tells how many requests each edit made.
    FakeByteLink link;
    ModbusMasterDatalink modbus{&link};
};

TEST_F(IoPointEditsOnASilentCard, EachEditWarnsWithItsPrefixAndKeepsTheField)
{
    struct Case {
        const char* field;
        int direction;
        Step answer;
        const char* prefix;
    };
    const Case cases[] = {
        {"labelLabel", 1, Enter("New"), "Failed to change label: "},
        {"partNumLabel", 0, Enter("PN"), "Failed to change label: "},
        {"lowerLimitLabel", 1, Enter("12"), "Failed to change limit: "},
        {"offsetLabel", 0, Enter("1"), "Failed to change value: "},
        {"valueLabel", 1, Enter("1"), "Failed to change value: "},
        {"overrideValueLabel", 1, Enter("1"), "Failed to change override value: "},
        {"overrideActiveLabel", 1, Step(), "Failed to change override state: "},
        {"scalingLabel", 0, Choose("Digital"), "Failed to change scaling: "},
        {"ioNotesLabel", 1, Press(Ok), "Failed to change note: "},
        {"longTermResetButton", 0, Press(QMessageBox::Yes), "Failed to reset stats: "},
    };
    CardSnapshot snapshot = MakeSnapshot(4, 6, 24, 24);
    snapshot.profileIds.inputs[1] = 65535;
    snapshot.labels.outputs[1] = "Old";
    snapshot.lowerLimits.outputs[1] = 3;
    snapshot.offsets.inputs[1] = 0.5f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        IoPointWidget row(&modbus, c.direction, 1, nullptr);
        row.UpdateFromSnapshot(snapshot);
        ShowAllItems(row);
        row.show();
        const std::size_t sentBefore = link.SentCount();
        const bool isButton = std::string(c.field) == "longTermResetButton";
        const QString before = isButton ? QString() : TextOf(row, c.field);
        QString warning;
        QElapsedTimer sinceConfirmed;
        qint64 waitedMs = -1;
        std::vector<Step> steps;
        // A confirming step starts the timer as it answers. The override field opens no dialog, so
        // its timer starts before the click.
        if (c.answer)
            steps.push_back([&](QWidget* modal) {
                sinceConfirmed.start();
                c.answer(modal);
            });
        else
            sinceConfirmed.start();
        steps.push_back([&](QWidget* modal) {
            // The time from confirming to the warning box covers the wait for a reply.
            waitedMs = sinceConfirmed.elapsed();
            ReadBox (&warning)(modal);
        });
        Drive(row, c.field, steps);
        EXPECT_EQ(QString::fromLatin1(c.prefix) + "No reply from node", warning);
        // One request waits out the reply timeout; nothing is retried (the count shows it). The
        // upper limit only guards against a hang: a loaded machine stretches the wait.
        EXPECT_GE(waitedMs, static_cast<qint64>(ModbusMasterDatalink::ReplyTimeoutMs));
        EXPECT_LT(waitedMs, static_cast<qint64>(ModbusMasterDatalink::MaxReplyWaitMs + 5000));
        // One request per edit shows that nothing was retried.
        EXPECT_EQ(1u, link.SentCount() - sentBefore);
        if (!isButton) {
            EXPECT_EQ(before, TextOf(row, c.field));
        }
    }
}

TEST_F(IoPointEditsOnASilentCard, AChosenDateStaysTheNextStartValueWhenItsWriteFails)
{
    // On a silent card the write of the chosen date fails, yet the next opening starts from that
    // date rather than from 2000-01-01.
    IoPointWidget row(&modbus, 0, 0, nullptr);
    row.UpdateFromSnapshot(MakeSnapshot(4, 6, 24, 24));
    ShowAllItems(row);
    row.show();
    QString warning;
    const auto pickDate = [](const QDate& date, QDate* start) {
        return [=](QWidget* modal) {
            auto* edit = modal->findChild<QDateEdit*>();
            *start = edit->date();
            if (date.isValid())
                edit->setDate(date);
            // An invalid date means cancel; the second opening uses it to read only the start
            // date.
            ModalDriver::Press(modal, date.isValid() ? Ok : Cancel);
        };
    };
    QDate first;
    QDate second;
    Drive(row, "calibDateLabel", {pickDate(QDate(2023, 12, 25), &first), ReadBox(&warning)});
    // The failed date write reports with the label prefix, and the field stays empty.
    EXPECT_EQ("Failed to change label: No reply from node", warning);
    EXPECT_EQ("", TextOf(row, "calibDateLabel"));
    Drive(row, "calibDateLabel", {pickDate(QDate(), &second)});
    EXPECT_EQ(QDate(2000, 1, 1), first);
    EXPECT_EQ(QDate(2023, 12, 25), second);
}

} // namespace
