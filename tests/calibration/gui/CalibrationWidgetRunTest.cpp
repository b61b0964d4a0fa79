/*
 * Tests the calibration window's parts outside a full run. They cover how HandleNewCalibVal
 * places, colours and labels a path slider, how the direct-control panel routes the fake board,
 * and how the serial number is read from and written to the card under calibration. They also
 * cover how PrepareLogFile names the run's log after the serial and handles a zero serial, an
 * existing log and a wrong card type, and where AddLogLine sends its lines. Each test opens a
 * window on a fresh fake board and rig, and dialogs are answered by scripted ModalDriver steps or
 * WithBoxes.
 */
#include "calibration/CalibRunLog.h"
#include "calibration/gui/CalibrationWidget.h"
#include "card/KorvanelCommsCommon.h"
#include "card/KorvanelRegisterMap.h"
#include "tests/calibration/gui/CalibWindowRig.h"
#include "tests/support/CalibFakeBoard.h"
#include "tests/support/ShotsFolder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <ostream>

namespace {

using Texts = std::vector<QString>;

// Decodes as local 8-bit, matching how the window writes its logs; an unreadable file gives
// "<missing>".
QString ReadFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<missing>");
    return QString::fromLocal8Bit(file.readAll());
}

// A value dialog step: keeps the text it was opened with, then confirms text or cancels.
ModalDriver::Step EnterValue(QString* shown, const QString& text)
{
    // Records the dialog's text before changing it. A null text cancels, while an empty but
    // non-null QString would be entered as text.
    return [shown, text](QWidget* modal) {
        *shown = ModalDriver::LineText(modal);
        if (text.isNull()) {
            ModalDriver::Press(modal, QDialogButtonBox::Cancel);
            return;
        }
        ModalDriver::SetLineText(modal, text);
        ModalDriver::Press(modal, QDialogButtonBox::Ok);
    };
}

unsigned short SerialOf(CalibSimCard& card)
{
    // The serial is read back from the card's input register, not from the window, so the checks
    // see what the card holds.
    return card.InputRegister(KorvanelRegisters::SerialNumber);
}

} // namespace

TEST(CalibrationWindow, SlidersShowReadingsAgainstTheirTheoreticalValues)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Discrepancy is the reading minus the theoretical 300. Position is rounded and clamped to
    // ±10, with halves going up (2.5 → 3, −2.5 → −2). Up to 7 is green, 7.1 to 9.9 orange, and 10
    // or beyond, infinite-like or NaN values red.
    const struct {
        double discrepancy;
        int position;
        const char* colour;
        const char* shown;
    } cases[] = {
        {0.0, 0, "green", "0.0"},     {7.0, 7, "green", "7.0"},    {7.1, 7, "orange", "7.1"},
        {9.9, 10, "orange", "9.9"},   {10.0, 10, "red", "10.0"},   {12.6, 10, "red", "12.6"},
        {2.5, 3, "green", "2.5"},     {-2.5, -2, "green", "-2.5"}, {-7.1, -7, "orange", "-7.1"},
        {-12.6, -10, "red", "-12.6"}, {1e300, 10, "red", nullptr}, {-1e300, -10, "red", nullptr},
        {nan, 0, "red", nullptr},
    };
    CalibFakeBoard board;
    CalibWindowRig rig(false);
    rig.Open(board.Roots());
    CalibrationWidget* window = rig.window;
    int point = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.discrepancy);
        // The indices cycle so each of the 13 cases lands on a different slider, io 0 to 12.
        const int path = point % 4;
        const int io = point % 16;
        const int ref = point % 2;
        ++point;
        QSlider* slider = window->PathSlider(path, io, ref);
        // Hiding the slider first proves the handler itself shows it.
        slider->hide();
        window->HandleNewCalibVal(path, io, ref, 300.0, 300.0 + c.discrepancy);
        EXPECT_EQ(c.position, slider->value());
        EXPECT_EQ(QStringLiteral("QSlider::handle:vertical {background: %1}").arg(QLatin1String(c.colour)),
                  slider->styleSheet());
        EXPECT_FALSE(slider->isHidden());
        if (c.shown) {
            // The reading is printed with one decimal, for example 307.1 for a discrepancy of 7.1;
            // the huge and NaN cases skip the tooltip check.
            EXPECT_EQ(QStringLiteral("Raw ADC val read: %1\nTheoretical val: 300.0\nDiscrepancy: %2")
                          .arg(300.0 + c.discrepancy, 0, 'f', 1)
                          .arg(QLatin1String(c.shown)),
                      slider->toolTip());
        }
    }
    // Readings for places that have no slider are ignored.
    window->HandleNewCalibVal(4, 0, 0, 0.0, 1.0);
    window->HandleNewCalibVal(0, 16, 0, 0.0, 1.0);
    window->HandleNewCalibVal(0, 0, 2, 0.0, 1.0);
    window->HandleNewCalibVal(-1, 0, 0, 0.0, 1.0);
}

TEST(CalibrationWindow, DirectControlRoutesTheBoard)
{
    CalibFakeBoard board;
    CalibWindowRig rig(false);
    rig.Open(board.Roots());
    CalibrationWidget* window = rig.window;
    auto* toggle = Child<QPushButton>(window, "directControlButton");
    // Opening direct control shows its panel and disables calibrate, so a run cannot compete with
    // manual routing.
    toggle->click();
    EXPECT_FALSE(Child<QWidget>(window, "directControlGroupBox")->isHidden());
    EXPECT_FALSE(Child<QPushButton>(window, "calibrateButton")->isEnabled());
    const auto routing = [&]() {
        const CalibFakeBoard::Routing r = board.CurrentRouting();
        return std::vector<unsigned>{r.input, r.pathCode, r.refBits};
    };
    EXPECT_EQ((std::vector<unsigned>{0, 1, 1}), routing()); // voltage, reference A, input "1"

    Child<QRadioButton>(window, "radioB")->click();
    EXPECT_EQ((std::vector<unsigned>{0, 1, 2}), routing());
    Child<QComboBox>(window, "comboInputNumber")->setCurrentIndex(5);
    EXPECT_EQ((std::vector<unsigned>{5, 1, 2}), routing());
    Child<QRadioButton>(window, "radioCurrent")->click();
    Child<QRadioButton>(window, "radioNone")->click();
    // With the current path and no reference selected, the board gets path code 18 and no
    // reference bits.
    EXPECT_EQ((std::vector<unsigned>{5, 18, 0}), routing());
    Child<QRadioButton>(window, "radioResHighRange")->click();
    Child<QCheckBox>(window, "checkOhms3")->click();
    EXPECT_EQ((std::vector<unsigned>{5, 8, 8}), routing());
    Child<QRadioButton>(window, "radioResLowRange")->click();
    Child<QCheckBox>(window, "checkOhms0")->click();
    // Checkbox bits add up: checkOhms3 gave 8 and checkOhms0 adds 1, giving 9, while the low range
    // sets path code 4.
    EXPECT_EQ((std::vector<unsigned>{5, 4, 9}), routing());
    EXPECT_TRUE(Child<QPlainTextEdit>(window, "logWidget")->toPlainText().endsWith("Calibration config set manually"));
    // Default parameters are loaded so the screenshot shows the same values on every run.
    window->SetParamsToUi(CalibParams());
    EXPECT_TRUE(SaveShot(window, QStringLiteral("calibmode-window-direct-control.png")));

    // A silent board makes the routing request time out, and the window reports it in one box.
    board.SetSilent(true);
    EXPECT_EQ(Texts{QStringLiteral("timeout occurred while waiting to receive serial data")},
              WithBoxes([&]() { Child<QCheckBox>(window, "checkOhms1")->click(); }, {QMessageBox::Ok}));
    board.SetSilent(false);

    toggle->click();
    EXPECT_TRUE(Child<QWidget>(window, "directControlGroupBox")->isHidden());
    EXPECT_TRUE(Child<QPushButton>(window, "calibrateButton")->isEnabled());
}

TEST(CalibrationWindow, SerialNumberIsSetOnTheCardUnderCalibration)
{
    for (bool outputMode : {false, true}) {
        SCOPED_TRACE(outputMode ? "output-card mode" : "input-card mode");
        CalibFakeBoard board;
        // The Input Card is given 77 and the Output Card 88, so the card not under calibration can
        // be checked as unchanged.
        CalibWindowRig rig(outputMode, 77, 88);
        rig.Open(board.Roots());
        CalibrationWidget* window = rig.window;
        CalibSimCard& card = rig.CardUnderCalibration();
        const unsigned short before = SerialOf(card);

        QString shown;
        {
            ModalDriver driver({EnterValue(&shown, QStringLiteral("1234"))});
            window->on_serialNumberButton_clicked();
            EXPECT_TRUE(driver.AllStepsRan());
        }
        // The dialog opens on the card's current serial.
        EXPECT_EQ(QString::number(before), shown);
        EXPECT_EQ(1234, SerialOf(card));
        EXPECT_EQ(outputMode ? 77 : 88, SerialOf(outputMode ? rig.inputCard : rig.outputCard));

        std::vector<QString> texts;
        {
            // 65536 does not fit 16 bits, so the window refuses it with a box and writes nothing.
            ModalDriver driver({EnterValue(&shown, QStringLiteral("65536")), Answer(&texts, QMessageBox::Ok)});
            window->on_serialNumberButton_clicked();
        }
        EXPECT_EQ(Texts{QStringLiteral("Serial number must be <= 65535.")}, texts);
        EXPECT_EQ(1234, SerialOf(card));

        {
            // A cancelled dialog leaves the serial as it was.
            ModalDriver driver({EnterValue(&shown, QString())});
            window->on_serialNumberButton_clicked();
            EXPECT_TRUE(driver.AllStepsRan());
        }
        EXPECT_EQ(1234, SerialOf(card));
    }
}

TEST(CalibrationWindow, PrepareLogFileNamesTheLogAfterTheSerialNumber)
{
    QTemporaryDir logs;
    const QString dir = logs.path() + QStringLiteral("/calib");
    const struct {
        const char* name;
        unsigned short serial;
        // Up to three steps are scripted in order: the "set now?" answer, then the value dialog if
        // it was Yes, then Ok for an error box.
        std::vector<int> answers; // question and value dialog, in order: -1 cancels the value dialog
        const char* entered;
        const char* existing; // a log already there
        bool overwrite;
        bool prepared;
        const char* base;
        const char* box;
        unsigned short serialAfter;
    } cases[] = {
        {"serial set", 123, {}, nullptr, nullptr, true, true, "00123", nullptr, 123},
        {"serial 65535", 65535, {}, nullptr, nullptr, true, true, "65535", nullptr, 65535},
        {"no serial, No", 0, {QMessageBox::No}, nullptr, nullptr, true, true, "00000", nullptr, 0},
        {"no serial, Yes", 0, {QMessageBox::Yes}, "42", nullptr, true, true, "00042", nullptr, 42},
        {"no serial, Yes, cancelled", 0, {QMessageBox::Yes}, nullptr, nullptr, true, false, "", nullptr, 0},
        {"no serial, too big",
         0,
         {QMessageBox::Yes},
         "65536",
         nullptr,
         true,
         false,
         "",
         "Serial number must be <= 65535.",
         0},
        {"existing, no overwrite",
         7,
         {},
         nullptr,
         "00007",
         false,
         false,
         "",
         "Log file already exists. Remove or rename.",
         7},
        {"existing, overwrite", 7, {}, nullptr, "00007", true, true, "00007", nullptr, 7},
        {"serial 0 never overwrites",
         0,
         {QMessageBox::No},
         nullptr,
         "00000",
         true,
         false,
         "",
         "Log file already exists. Remove or rename.",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without the log folder, except where an existing log is placed in it.
        QDir(dir).removeRecursively();
        if (c.existing) {
            QDir().mkpath(dir);
            QFile file(dir + "/" + c.existing + ".txt");
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("previous\n");
        }
        CalibFakeBoard board;
        CalibWindowRig rig(false, c.serial);
        rig.Open(board.Roots());
        CalibrationWidget* window = rig.window;
        Child<QLineEdit>(window, "logDirectoryEdit")->setText(dir);
        Child<QCheckBox>(window, "overwriteLogsCheckbox")->setChecked(c.overwrite);

        std::vector<QString> texts;
        QString shown;
        std::vector<ModalDriver::Step> steps;
        for (int answer : c.answers)
            steps.push_back(Answer(&texts, answer));
        if (!c.answers.empty() && c.answers[0] == QMessageBox::Yes)
            steps.push_back(EnterValue(&shown, c.entered ? QString::fromLatin1(c.entered) : QString()));
        if (c.box)
            steps.push_back(Answer(&texts, QMessageBox::Ok));
        bool prepared = false;
        {
            ModalDriver driver(steps);
            // A Yes answer opens the serial dialog and writes the entered value to the Input Card;
            // the log base then uses that value.
            prepared = window->PrepareLogFile();
            EXPECT_TRUE(driver.AllStepsRan());
        }
        EXPECT_EQ(c.prepared, prepared);
        // The base is the folder plus the five-digit serial without extension, and it is empty
        // whenever preparing fails.
        EXPECT_EQ(c.prepared ? (dir + "/" + c.base).toStdString() : std::string(), window->LogFileBase());
        if (!c.answers.empty()) {
            EXPECT_EQ(QStringLiteral("Serial Number in card is not set. Set now?"), texts.at(0));
        }
        if (c.box) {
            EXPECT_EQ(QString::fromLatin1(c.box), texts.back());
        }
        if (!c.answers.empty() && c.answers[0] == QMessageBox::Yes) {
            EXPECT_EQ(QStringLiteral("1"), shown); // no card numbered yet in this window
            // Whether the dialog was confirmed or cancelled, the card must hold this serial
            // afterwards.
            EXPECT_EQ(c.serialAfter, SerialOf(rig.inputCard));
        }
        if (c.existing) {
            // Preparing never touches an existing log, even when overwriting is allowed.
            EXPECT_EQ(QStringLiteral("previous\n"), ReadFile(dir + "/" + c.existing + ".txt"));
        }
    }
}

TEST(CalibrationWindow, TheNextProposalFollowsTheLastNumberedCard)
{
    QTemporaryDir logs;
    CalibFakeBoard board;
    CalibWindowRig rig(false, 0);
    rig.Open(board.Roots());
    CalibrationWidget* window = rig.window;
    Child<QLineEdit>(window, "logDirectoryEdit")->setText(logs.path());
    QString shown;
    {
        ModalDriver driver({EnterValue(&shown, QStringLiteral("41"))});
        window->on_serialNumberButton_clicked();
    }
    // Clears the card's serial through its Modbus link, standing in for the next, unnumbered card.
    const auto nextCardHasNone = [&]() { KorvanelCommsCommon(rig.inputWindow->GetModbus()).SetSerialNumber(0).get(); };
    nextCardHasNone();
    std::vector<QString> texts;
    {
        ModalDriver driver({Answer(&texts, QMessageBox::Yes), EnterValue(&shown, QStringLiteral("42"))});
        ASSERT_TRUE(window->PrepareLogFile());
    }
    // The proposal is one above the 41 last set in this window.
    EXPECT_EQ(QStringLiteral("42"), shown);
    nextCardHasNone();
    {
        ModalDriver driver({Answer(&texts, QMessageBox::Yes), EnterValue(&shown, QString())});
        EXPECT_FALSE(window->PrepareLogFile());
    }
    // The proposal moved to 43 after 42 was used, even though this dialog is cancelled.
    EXPECT_EQ(QStringLiteral("43"), shown);
}

TEST(CalibrationWindow, TheCardTypeIsCheckedBeforeTheSerialNumberIsWritten)
{
    QTemporaryDir logs;
    CalibFakeBoard board;
    // The fourth argument puts a card of type 2 in the Input Card's place.
    CalibWindowRig rig(false, 0, 0, 2); // an Output Card where the Input Card should be
    rig.Open(board.Roots());
    CalibrationWidget* window = rig.window;
    Child<QLineEdit>(window, "logDirectoryEdit")->setText(logs.path());
    const std::size_t writes = rig.inputCard.WriteCount();
    // Preparing fails with one box naming both card types.
    const Texts texts = WithBoxes([&]() { EXPECT_FALSE(window->PrepareLogFile()); }, {QMessageBox::Ok});
    ASSERT_EQ(1u, texts.size());
    EXPECT_EQ(QStringLiteral("Problem getting/setting card serial number for log file: the card to calibrate is not "
                             "an Input Card (card type 1) but card type 2"),
              texts[0]);
    // An unchanged write count shows the serial was never written to the wrong card.
    EXPECT_EQ(writes, rig.inputCard.WriteCount());
}

TEST(CalibrationWindow, LogLinesGoToThePaneWithTheTimeAndToTheRunsLog)
{
    QTemporaryDir logs;
    CalibFakeBoard board;
    CalibWindowRig rig(false, 5);
    rig.Open(board.Roots());
    CalibrationWidget* window = rig.window;
    // Before a log is prepared the line goes only to the pane, so the pending file must not
    // contain it.
    window->AddLogLine(QStringLiteral("before the run"));
    Child<QLineEdit>(window, "logDirectoryEdit")->setText(logs.path());
    ASSERT_TRUE(window->PrepareLogFile());
    window->AddLogLine(QStringLiteral("Calibrating voltage measurement..."));
    window->AddLogLine(QStringLiteral("Ref A real world val: \t3.000"));
    const QString pane = Child<QPlainTextEdit>(window, "logWidget")->toPlainText();
    // Pane lines carry an hh:mm:ss prefix; the pending file gets the bare lines, each ending in a
    // newline.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("(^|\\n)\\d\\d:\\d\\d:\\d\\d: Calibrating voltage measurement...\\n"))
                    .match(pane)
                    .hasMatch())
        << pane.toStdString();
    const QString pending = QString::fromStdString(window->LogFileBase()) + QLatin1String(CalibRunLog::PendingSuffix);
    EXPECT_EQ(QStringLiteral("Calibrating voltage measurement...\nRef A real world val: \t3.000\n"), ReadFile(pending));
    // The card's log is replaced only when the run writes tables; a window closed before that
    // keeps the run's log beside it.
    const QString log = QString::fromStdString(window->LogFileBase()) + QStringLiteral(".txt");
    delete rig.window.data();
    // Closing the window before any tables were written leaves neither the pending name nor the
    // card's `.txt` log.
    EXPECT_FALSE(QFile::exists(pending));
    EXPECT_FALSE(QFile::exists(log));
}
