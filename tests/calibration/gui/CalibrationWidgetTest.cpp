/*
 * Drives the calibration window as a user would, against a fake calibration board, and checks what
 * the user sees and what reaches the board. Each test builds a board, either CalibFakeBoard or
 * CalibEepromBoard with a hook run after writes, opens the window through CalibWindowRig, then
 * acts on it directly or through the window system. Open and WithBoxes return the texts of the
 * message boxes shown, in order, and each takes a list of answers, one per box expected. Board
 * state is checked through the requests the board received and through its EEPROM bytes.
 */
#include "calibration/gui/CalibrationWidget.h"

#include "calibration/CalibBoardLink.h"
#include "calibration/CalibParamsBlock.h"
#include "card/KorvanelCommsCommon.h"
#include "card/KorvanelRegisterMap.h"
#include "tests/calibration/gui/CalibEepromBoard.h"
#include "tests/calibration/gui/CalibWindowRig.h"
#include "tests/support/CalibFakeBoard.h"
#include "tests/support/ShotsFolder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <ostream>

namespace {

using Texts = std::vector<QString>;

// Timeout wording that appears as the tail of both box texts in the silent-board case, so it is
// shared.
const QString timeoutText = QStringLiteral("timeout occurred while waiting to receive serial data");
// The window's log ends with this line when the EEPROM holds no parameter block, as after an
// erase; tests check only the log's end.
const QString notPresent = QStringLiteral("Calib params NOT PRESENT inside PIC EEPROM.");
// Box text expected whenever the bytes read back after a store differ from those written.
const QString mismatch = QStringLiteral(
    "Calibration-board comms problem: data read back from PIC does not match what was requested to be written");

// Looks up a push button by object name through Child; the tests name every widget this way.
QPushButton* Button(QWidget* window, const char* name)
{
    return Child<QPushButton>(window, name);
}

// Returns the whole log, so tests can check its last line with endsWith.
QString LogText(QWidget* window)
{
    return Child<QPlainTextEdit>(window, "logWidget")->toPlainText();
}

void SetEdit(QWidget* window, const char* name, const QString& text)
{
    Child<QLineEdit>(window, name)->setText(text);
}

// Object names of the nine parameter edits, including those shown only in input-card mode, so
// SetAllEdits can make every edit valid before one of them is spoiled.
const char* const paramEdits[] = {"paramVoltsA",     "paramVoltsB",     "paramMilliAmpsA",
                                  "paramMilliAmpsB", "paramLowerOhmsA", "paramLowerOhmsB",
                                  "paramUpperOhmsA", "paramUpperOhmsB", "paramInductorResistance"};

void SetAllEdits(QWidget* window, const QString& text)
{
    for (const char* name : paramEdits)
        SetEdit(window, name, text);
}

// Writes a block into the board's EEPROM as a previous session would have.
void StoreOnBoard(const SerialDeviceRoots& roots, const CalibParamsBlock::Bytes& block)
{
    // A separate link on the fake board's port and roots writes at address 0, the same EEPROM the
    // window reads once it opens.
    CalibBoardLink link(CalibFakeBoard::Port, roots);
    link.WriteEeprom(0, block);
}

// Presses a button through the window system, with the modifiers held.
void PressThroughWindow(QWidget* window, QPushButton* button, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // The window must be active and exposed before mouse events go to its handle, or the press may
    // not arrive.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // The button's centre is mapped into window coordinates because the events are sent to the
    // top-level window handle, not to the button; this way the held modifiers reach the window's
    // own handling of the press.
    const QPoint at = button->mapTo(window, button->rect().center());
    QTest::mousePress(window->windowHandle(), Qt::LeftButton, modifiers, at);
    QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, modifiers, at);
}

} // namespace

// Runs the same checks once per mode, each with a fresh board and rig, so nothing carries over
// between modes.
TEST(CalibrationWindow, LayoutAndTextsInBothModes)
{
    for (bool outputMode : {false, true}) {
        SCOPED_TRACE(outputMode ? "output-card mode" : "input-card mode");
        CalibFakeBoard board;
        CalibWindowRig rig(outputMode);
        // An empty list means no message box appeared while the window opened, in either mode.
        EXPECT_EQ(Texts(), rig.Open(board.Roots()));
        CalibrationWidget* window = rig.window;
        EXPECT_EQ(QStringLiteral("CalibrationWidget"), window->windowTitle());
        EXPECT_EQ(QSize(1024, 700), window->size());
        EXPECT_TRUE(window->testAttribute(Qt::WA_DeleteOnClose));
        EXPECT_EQ(QStringLiteral("&Calibrate now"), Button(window, "calibrateButton")->text());
        EXPECT_TRUE(Button(window, "cancelCalibrateButton")->isHidden());
        EXPECT_TRUE(Child<QWidget>(window, "directControlGroupBox")->isHidden());
        // The widgets that belong to one mode only are hidden in the other, so each of these
        // visibility checks flips with outputMode.
        EXPECT_EQ(outputMode, Button(window, "directControlButton")->isHidden());
        EXPECT_EQ(outputMode, Child<QWidget>(window, "inputOnlyParamsWidget")->isHidden());
        EXPECT_EQ(!outputMode, Button(window, "showOutputCardWindowButton")->isHidden());
        EXPECT_EQ(QStringLiteral("1"), Child<QLineEdit>(window, "allowJitterVREdit")->text());
        EXPECT_EQ(QStringLiteral("1"), Child<QLineEdit>(window, "allowJitterIEdit")->text());
        EXPECT_EQ(CalibrationWidget::DefaultLogDirectory(), Child<QLineEdit>(window, "logDirectoryEdit")->text());
        EXPECT_TRUE(Child<QCheckBox>(window, "overwriteLogsCheckbox")->isChecked());
        EXPECT_EQ(16, Child<QComboBox>(window, "comboInputNumber")->count());

        // Output mode has two paths and input mode four; PathSlider is asked for all four paths,
        // 16 points and 2 references, and must return null exactly for paths beyond the mode's
        // count.
        const int paths = outputMode ? 2 : 4;
        for (int p = 0; p < 4; ++p)
            for (int i = 0; i < 16; ++i)
                for (int r = 0; r < 2; ++r) {
                    QSlider* slider = window->PathSlider(p, i, r);
                    ASSERT_EQ(p < paths, slider != nullptr) << p << " " << i << " " << r;
                    if (slider) {
                        EXPECT_FALSE(slider->isEnabled());
                        EXPECT_EQ(-10, slider->minimum());
                        EXPECT_EQ(10, slider->maximum());
                        // A slider must not reach below its parent, which would clip its lower
                        // end.
                        EXPECT_TRUE(slider->geometry().bottom() <= slider->parentWidget()->height());
                    }
                }
        QStringList panelNames;
        // Path panel titles are told apart from other labels by their trailing colon, then sorted
        // so the order of the layout does not matter.
        for (QLabel* label : Child<QWidget>(window, "discrepanciesWidget")->findChildren<QLabel*>())
            if (label->text().endsWith(QLatin1Char(':')))
                panelNames << label->text();
        panelNames.sort();
        QStringList expected = outputMode
            ? QStringList{"Current path:", "Voltage path:"}
            : QStringList{"Current path:", "Resistance-High path:", "Resistance-Low path:", "Voltage path:"};
        EXPECT_EQ(expected, panelNames);
        // The output-card window never opens the board's port.
        EXPECT_EQ(outputMode ? 0u : 3u, board.Requests().size());
        if (!outputMode) {
            EXPECT_TRUE(LogText(window).endsWith(notPresent));
        }

        // Some readings and lines, to look at.
        for (int p = 0; p < paths; ++p)
            for (int i = 0; i < 16; ++i) {
                // Readings near the references so the screenshot shows spread: for reference 0,
                // measured values run from 298 (i=0, p=0) to 307 (i=6, p=3); for reference 1, from
                // 896 (i=0) to 908 (i=8).
                window->HandleNewCalibVal(p, i, 0, 300.0, 300.0 + (i % 7) - 2 + p);
                window->HandleNewCalibVal(p, i, 1, 900.0, 900.0 + 1.5 * (i % 9) - 4);
            }
        window->AddLogLine(QStringLiteral("Calibrating voltage measurement..."));
        window->AddLogLine(QStringLiteral("Ref A real world val: \t3.000"));
        // Saves a screenshot per mode for inspection; only a failed save fails the test.
        EXPECT_TRUE(SaveShot(window,
                             outputMode ? QStringLiteral("calibmode-window-output.png")
                                        : QStringLiteral("calibmode-window-input.png")));
    }
}

TEST(CalibrationWindow, BoardProblemsAtOpeningAreReportedAndTheWindowOpensAnyway)
{
    const QString version = QStringLiteral(
        "Calibration-board comms problem: version number of calibration board software is not the expected value. "
        "Anything could happen. Use at own risk.");
    // Each case sets how the board answers: silent for no reply at all, otherwise the bytes
    // returned for the version request, plus the boxes expected in order.
    const struct {
        const char* name;
        bool silent;
        CalibFakeBoard::Bytes versionReply;
        Texts boxes;
    } cases[] = {
        {"silent board",
         true,
         {1},
         {QStringLiteral("Calibration-board comms problem: ") + timeoutText,
          QStringLiteral("Problem accessing params stored inside calibration-board EE: ") + timeoutText}},
        {"version 2", false, {2}, {version}},
        {"version 0", false, {0}, {version}},
        {"two-byte version",
         false,
         {1, 0},
         {QStringLiteral("Calibration-board comms problem: reply data size from get-version command is not 1 byte")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CalibFakeBoard board;
        board.SetSilent(c.silent);
        board.SetVersionReply(c.versionReply);
        CalibWindowRig rig(false);
        // Every expected box is answered Ok; the window must still appear whatever went wrong.
        EXPECT_EQ(c.boxes, rig.Open(board.Roots(), std::vector<int>(c.boxes.size(), QMessageBox::Ok)));
        ASSERT_TRUE(rig.window);
        EXPECT_TRUE(rig.window->isVisible());
    }
}

TEST(CalibrationWindow, ParamsLoadByVersion)
{
    // Two fields differ from the defaults so a loaded block can be told apart from the defaults,
    // while the inductor resistance keeps its default and is shown as 4.600.
    CalibParams stored = CalibParamsBlock::Defaults();
    stored.voltsA = 2.95;
    stored.upperOhmsB = 29876.5;
    CalibParamsBlock::Bytes unknown = CalibParamsBlock::Encode(stored);
    // Byte 0 of the block carries its version, so setting it to 2 keeps valid data under a version
    // the window does not know.
    unknown[0] = 2;
    const struct {
        const char* name;
        CalibParamsBlock::Bytes block;
        Texts boxes;
        bool loaded;
    } cases[] = {
        {"version 1", CalibParamsBlock::Encode(stored), {}, true},
        {"erased", CalibParamsBlock::ErasedBlock(), {}, false},
        {"unknown version",
         unknown,
         {QStringLiteral("Problem accessing params stored inside calibration-board EE: Calibration params inside EE "
                         "have a version number that is not known by this software")},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CalibFakeBoard board;
        StoreOnBoard(board.Roots(), c.block);
        CalibWindowRig rig(false);
        EXPECT_EQ(c.boxes, rig.Open(board.Roots(), std::vector<int>(c.boxes.size(), QMessageBox::Ok)));
        CalibrationWidget* window = rig.window;
        if (c.loaded) {
            // Values are shown with three decimals: 2.95 becomes "2.950" and 29876.5 becomes
            // "29876.500".
            EXPECT_TRUE(CalibParamsBlock::SameBytes(stored, window->ParamsInPic()));
            EXPECT_EQ(QStringLiteral("2.950"), Child<QLineEdit>(window, "paramVoltsA")->text());
            EXPECT_EQ(QStringLiteral("29876.500"), Child<QLineEdit>(window, "paramUpperOhmsB")->text());
            EXPECT_EQ(QStringLiteral("4.600"), Child<QLineEdit>(window, "paramInductorResistance")->text());
        } else {
            // When nothing loads, the window's copy stays all zero and the edits stay empty.
            EXPECT_TRUE(CalibParamsBlock::SameBytes(CalibParamsBlock::Zero(), window->ParamsInPic()));
            EXPECT_EQ(QString(), Child<QLineEdit>(window, "paramVoltsA")->text());
        }
        // Only the erased block logs the not-present line; an unknown version is reported in a box
        // instead.
        EXPECT_EQ(std::string(c.name) == "erased", LogText(window).endsWith(notPresent));
    }
}

TEST(CalibrationWindow, InvalidEditsAreRefusedBeforeAnythingIsWritten)
{
    CalibFakeBoard board;
    CalibWindowRig rig(false);
    rig.Open(board.Roots());
    CalibrationWidget* window = rig.window;
    // Not-a-number, the infinities, text, an empty edit and a comma as the decimal point must all
    // be refused.
    for (const char* text : {"nan", "inf", "-inf", "abc", "", "1,5"}) {
        SCOPED_TRACE(text);
        // All edits are reset to a valid 1.0 first, so only paramUpperOhmsA makes the store fail.
        SetAllEdits(window, QStringLiteral("1.0"));
        SetEdit(window, "paramUpperOhmsA", QString::fromLatin1(text));
        const std::size_t before = board.Requests().size();
        EXPECT_EQ(Texts{QStringLiteral("One or more paramaters have an invalid value")},
                  WithBoxes([&]() { window->on_storeParamsButton_pressed(); }, {QMessageBox::Ok}));
        // An unchanged request count proves the refusal came before any traffic with the board.
        EXPECT_EQ(before, board.Requests().size());
        // Read without errors, the invalid edit counts as 0.
        EXPECT_EQ(0.0, window->GetParamsFromUi(false)->upperOhmsA);
        EXPECT_EQ(1.0, window->GetParamsFromUi(false)->voltsA);
    }
    // Surrounding spaces and exponent notation are accepted: " 3e3 " reads as 3000.
    SetEdit(window, "paramUpperOhmsA", QStringLiteral(" 3e3 "));
    EXPECT_EQ(3000.0, window->GetParamsFromUi(true)->upperOhmsA);
}

TEST(CalibrationWindow, StoreWritesTheBlockAndChecksWhatIsReadBack)
{
    {
        SCOPED_TRACE("faithful board");
        CalibFakeBoard board;
        CalibWindowRig rig(false);
        rig.Open(board.Roots());
        CalibrationWidget* window = rig.window;
        // Answering Yes fills the edits with the defaults, and 3.000 for voltsA shows it happened.
        EXPECT_EQ(Texts{QStringLiteral("Reset all parameters to default values?")},
                  WithBoxes([&]() { window->on_paramsToDefaultsButton_pressed(); }, {QMessageBox::Yes}));
        EXPECT_EQ(QStringLiteral("3.000"), Child<QLineEdit>(window, "paramVoltsA")->text());
        EXPECT_EQ(Texts{QStringLiteral("Paramaters successfully stored into PIC.")},
                  WithBoxes([&]() { window->on_storeParamsButton_pressed(); }, {QMessageBox::Ok}));
        const auto eeprom = board.Eeprom();
        const CalibParamsBlock::Bytes expected = CalibParamsBlock::Encode(CalibParamsBlock::Defaults());
        // Only the block's length is compared, since the EEPROM is larger than the block.
        EXPECT_EQ(expected, CalibParamsBlock::Bytes(eeprom.begin(), eeprom.begin() + expected.size()));
        EXPECT_TRUE(CalibParamsBlock::SameBytes(CalibParamsBlock::Defaults(), window->ParamsInPic()));
    }
    const struct {
        const char* name;
        CalibEepromBoard::AfterWrite afterWrite;
        QString editText;
    } faulty[] = {
        {"changes a byte", [](CalibEepromBoard::Eeprom& e, const CalibEepromBoard::Eeprom&) { e[20] ^= 0x01; },
         QStringLiteral("5")},
        // Zeros equal the window's copy before any load: only the read-back itself can tell.
        {"reads back blank", [](CalibEepromBoard::Eeprom& e, const CalibEepromBoard::Eeprom& before) { e = before; },
         QStringLiteral("0")},
    };
    // The board applies the hook after each write, so the window reads back bytes other than those
    // it wrote.
    for (const auto& f : faulty) {
        SCOPED_TRACE(f.name);
        CalibEepromBoard board(f.afterWrite);
        CalibWindowRig rig(false);
        rig.Open(board.Roots());
        CalibrationWidget* window = rig.window;
        SetAllEdits(window, f.editText);
        // Both faults, one flipped bit in byte 20 and a read-back of the old contents, must raise
        // the mismatch box.
        EXPECT_EQ(Texts{mismatch}, WithBoxes([&]() { window->on_storeParamsButton_pressed(); }, {QMessageBox::Ok}));
    }
}

TEST(CalibrationWindow, EraseNeedsCtrlShiftOnTheStoreButtonAndAYes)
{
    // No comes first and must leave the board as it was; Yes must erase it.
    for (int answer : {QMessageBox::No, QMessageBox::Yes}) {
        SCOPED_TRACE(answer == QMessageBox::Yes ? "Yes" : "No");
        CalibFakeBoard board;
        // The defaults are stored first so that byte 0 holds the version, which the No branch
        // checks has survived.
        StoreOnBoard(board.Roots(), CalibParamsBlock::Encode(CalibParamsBlock::Defaults()));
        CalibWindowRig rig(false);
        rig.Open(board.Roots());
        CalibrationWidget* window = rig.window;
        Texts texts = WithBoxes(
            [&]() {
                // The press goes through the window system so the Ctrl+Shift modifiers reach the
                // store button and turn the store into an erase.
                PressThroughWindow(window, Button(window, "storeParamsButton"),
                                   Qt::ControlModifier | Qt::ShiftModifier);
            },
            answer == QMessageBox::Yes ? std::vector<int>{answer, QMessageBox::Ok} : std::vector<int>{answer});
        ASSERT_FALSE(texts.empty());
        EXPECT_TRUE(texts[0].startsWith(QStringLiteral("Erase the parameters stored in the calibration board?")));
        const auto eeprom = board.Eeprom();
        if (answer == QMessageBox::Yes) {
            EXPECT_EQ((Texts{texts[0], QStringLiteral("EEPROM reset to FF everywhere.")}), texts);
            // An erase sets every byte of the first 128 to 0xFF.
            for (std::size_t a = 0; a < 128; ++a)
                ASSERT_EQ(0xFF, eeprom[a]) << a;
            // The window's copy and edits stay until a load.
            EXPECT_TRUE(CalibParamsBlock::SameBytes(CalibParamsBlock::Defaults(), window->ParamsInPic()));
            // A load after the erase finds no block and logs the not-present line.
            window->on_loadParamsButton_pressed();
            EXPECT_TRUE(LogText(window).endsWith(notPresent));
        } else {
            EXPECT_EQ(1u, texts.size());
            EXPECT_EQ(CalibParamsBlock::Version, eeprom[0]);
        }
    }
}

TEST(CalibrationWindow, ClosingAsksToStoreChangedParamsAndNeverErases)
{
    // Each case says whether an edit is changed, how the store question is answered, and whether
    // the window should end up closed.
    const struct {
        const char* name;
        bool change;
        int answer;
        bool closes;
    } cases[] = {
        {"unchanged", false, 0, true},
        {"changed, No", true, QMessageBox::No, true},
        {"changed, Yes", true, QMessageBox::Yes, false},
    };
    const QString question =
        QStringLiteral("Parameter values have not been saved to the PIC. Store them to the PIC now?");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CalibFakeBoard board;
        StoreOnBoard(board.Roots(), CalibParamsBlock::Encode(CalibParamsBlock::Defaults()));
        CalibWindowRig rig(false);
        EXPECT_EQ(Texts(), rig.Open(board.Roots())); // the stored parameters read without a word
        // A QPointer becomes null once the window, which deletes itself on close, is gone, so the
        // test can tell whether it closed.
        QPointer<CalibrationWidget> window = rig.window;
        // "3.000" shown for the stored 3.0 compares equal; a small change does not.
        if (c.change)
            SetEdit(window, "paramVoltsA", QStringLiteral("3.0001"));
        // Ctrl+Shift held while the window closes does not turn the store into an erase.
        QTest::keyPress(window->windowHandle(), Qt::Key_Shift, Qt::ControlModifier | Qt::ShiftModifier);
        // A changed edit brings up the store question, and after Yes also the success box, so two
        // answers are given.
        const Texts texts = WithBoxes([&]() { window->close(); },
                                      c.change ? std::vector<int>{c.answer, QMessageBox::Ok} : std::vector<int>{});
        // The key is released only if the window still exists, since a closed window has been
        // deleted.
        if (window)
            QTest::keyRelease(window->windowHandle(), Qt::Key_Shift, Qt::NoModifier);
        if (!c.change) {
            EXPECT_EQ(Texts(), texts);
        } else if (c.answer == QMessageBox::No)
            EXPECT_EQ(Texts{question}, texts);
        else
            EXPECT_EQ((Texts{question, QStringLiteral("Paramaters successfully stored into PIC.")}), texts);
        // Closing deletes the window through a deferred delete, which must be processed before
        // isNull can show the result.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(c.closes, window.isNull());
        // After Yes the window stays open, its copy holds the new 3.0001, and EEPROM byte 0 still
        // holds the version, so the held Ctrl+Shift did not erase the board.
        if (!c.closes) {
            EXPECT_EQ(3.0001, window->ParamsInPic().voltsA);
            EXPECT_EQ(CalibParamsBlock::Version, board.Eeprom()[0]);
        }
    }
}
