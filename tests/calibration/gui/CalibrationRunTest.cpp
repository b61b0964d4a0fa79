/*
 * Checks complete calibration runs through the real window. Each test builds a fake board,
 * simulated cards and a jig, then opens the window with fast timings, default parameters and a
 * temporary log folder. It presses calibrate, answers the boxes the run shows with scripted steps,
 * and waits until the calibrate button is enabled again and cancel is hidden. It then checks the
 * box texts, the tables and write counts on the simulated card, and the log, `.partial`,
 * `.incomplete` and `.dat` files named after the five-digit serial. For the Output Card it also
 * checks that the watchdog delay register is back at its starting value. Each ModalDriver sits in
 * an inner scope that spans both the press and the wait, so its answers cover every box the run
 * raises.
 */
#include "calibration/gui/CalibrationWidget.h"
#include "card/KorvanelCommsCommon.h"
#include "card/KorvanelRegisterMap.h"
#include "tests/calibration/CalibTestDoubles.h"
#include "tests/calibration/gui/CalibWindowRig.h"
#include "tests/support/CalibFakeBoard.h"
#include "tests/support/CalibJig.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

namespace {

using Texts = std::vector<QString>;

// Exact text of the box an Output Card run shows before current calibration; tests compare whole
// strings, so the widget's wording and this copy must match.
const QString jumperQuestion = QStringLiteral(
    "Attach jumpers on both cards for current generation / measurement. Press Ok when this has been done.");

// An unreadable or absent file yields "<missing>", so a file the run failed to write fails
// equality checks with a visible value instead of matching an empty expectation.
QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // ASSERT_TRUE in a void helper returns only from the helper, so a failed write lets the test
    // go on and fail later on the file's content.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The window of a run: defaults as parameters, logs in a temporary folder, short pauses.
CalibrationWidget* PrepareWindow(CalibWindowRig& rig, CalibFakeBoard& board, const QString& logDir)
{
    rig.Open(board.Roots());
    CalibrationWidget* window = rig.window;
    window->SetTimings(FastTimings());
    window->SetParamsToUi(CalibParams());
    // Pointing the log folder at the temporary directory keeps every `.txt`, `.partial` and `.dat`
    // file of the run inside a folder removed with the QTemporaryDir.
    window->findChild<QLineEdit*>(QStringLiteral("logDirectoryEdit"))->setText(logDir);
    return window;
}

// A run counts as ended only when calibrate is enabled and cancel is hidden together; the tests
// poll this after pressing calibrate.
bool RunEnded(CalibrationWidget* window)
{
    return window->findChild<QPushButton*>(QStringLiteral("calibrateButton"))->isEnabled() &&
        window->findChild<QPushButton*>(QStringLiteral("cancelCalibrateButton"))->isHidden();
}

// The Input Card's own calibration on an ideal bench: raw = 100 x volts, 50 x milliamperes.
void CalibrateIdealInputCard(CalibSimCard& card)
{
    // Entries 0 and 2 are zeroed for all 16 inputs, and entries 1 and 3 hold 0.01 and 0.02, the
    // reciprocals of the 100 raw counts per volt and 50 per milliampere named above.
    card.SetEntry(0, std::vector<float>(16, 0.0f));
    card.SetEntry(1, std::vector<float>(16, 0.01f));
    card.SetEntry(2, std::vector<float>(16, 0.0f));
    card.SetEntry(3, std::vector<float>(16, 0.02f));
}

unsigned short WatchdogDelay(CalibSimCard& card)
{
    // Tests read this before the run and compare it afterwards to prove the run put the watchdog
    // delay back.
    return card.HoldingRegister(KorvanelRegisters::WatchdogDelayUntilBusOff);
}

} // namespace

TEST(CalibrationRun, InputCardRunStoresTheTablesAndKeepsLogAndBackup)
{
    QTemporaryDir logs;
    CalibFakeBoard board;
    CalibWindowRig rig(false, 123);
    CalibJig jig(board, rig.inputCard, CalibJig::Settings());
    CalibrationWidget* window = PrepareWindow(rig, board, logs.path());
    // A stale log under the same name proves the successful run replaces it: the checks below
    // expect the new log to start with the first stage line.
    WriteFile(logs.path() + "/00123.txt", "previous run\n");

    Texts texts;
    {
        // The Ok answer is only there in case a box appears; the empty-texts check below shows a
        // successful Input Card run raises none.
        ModalDriver driver({Answer(&texts, QMessageBox::Ok)}, 60000);
        window->on_calibrateButton_pressed();
        // The press returns while the run is still going, so the run's end has to be waited for
        // rather than assumed.
        EXPECT_FALSE(RunEnded(window));
        ASSERT_TRUE(WaitUntil([&]() { return RunEnded(window); }, 60000));
    }
    EXPECT_EQ(Texts(), texts);
    // Exactly one committed table write: the run stores once, with no retry or second commit.
    EXPECT_EQ(1u, rig.inputCard.CalibWritesEnded());
    for (unsigned i = 0; i < 16; ++i) {
        // Tolerances are 1% of the ideal 0.01 and 0.02, so the run must reproduce the bench's
        // scale per input.
        EXPECT_NEAR(0.01, rig.inputCard.Entry(1).at(i), 0.0001) << i;
        EXPECT_NEAR(0.02, rig.inputCard.Entry(3).at(i), 0.0002) << i;
    }
    const QByteArray log = ReadFile(logs.path() + "/00123.txt");
    EXPECT_TRUE(log.startsWith("Calibrating voltage measurement...\n")) << log.left(80).toStdString();
    EXPECT_TRUE(log.contains("Storing calibration data to card...\nCreating backup of card's configuration...\n"));
    EXPECT_TRUE(log.endsWith("Calibration SUCCESS\n"));
    // The backup file must be byte for byte the configuration read from the card over Modbus after
    // the run.
    const std::vector<unsigned char> config = KorvanelCommsCommon(rig.inputWindow->GetModbus()).ReadConfig().get();
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(config.data()), static_cast<int>(config.size())),
              ReadFile(logs.path() + "/00123.dat"));
    // The pending name must be gone after success, leaving only the final `.txt`.
    EXPECT_FALSE(QFile::exists(logs.path() + "/00123.txt.partial"));
    // The window drops its log base once a run ends, so a later run has to prepare a new one.
    EXPECT_TRUE(window->LogFileBase().empty());
    // Path 3, io 15, reference 1 is the last slider of the 4 × 16 × 2 grid; it being shown means
    // the run reached its final measurement.
    EXPECT_FALSE(window->PathSlider(3, 15, 1)->isHidden());
}

// Serial 9 pads to "00009"; input index 4 is reported as input 5, so the error's number is one
// more than the array index.
TEST(CalibrationRun, AFailedMeasurementDiscardsItsOwnLogAndKeepsThePreviousOne)
{
    QTemporaryDir logs;
    CalibFakeBoard board;
    CalibWindowRig rig(false, 9);
    CalibJig::Settings settings;
    settings.voltageInputs[4].gain = 0.25; // input 5 reads a quarter: its gradient is refused
    CalibJig jig(board, rig.inputCard, settings);
    CalibrationWidget* window = PrepareWindow(rig, board, logs.path());
    WriteFile(logs.path() + "/00009.txt", "previous run\n");
    Texts texts;
    {
        ModalDriver driver({Answer(&texts, QMessageBox::Ok)}, 60000);
        window->on_calibrateButton_pressed();
        // Waiting for a box as well as the end ensures the error box has been answered before its
        // text is checked.
        ASSERT_TRUE(WaitUntil([&]() { return RunEnded(window) && !texts.empty(); }, 60000));
    }
    ASSERT_EQ(1u, texts.size());
    EXPECT_TRUE(texts[0].startsWith(QStringLiteral(
        "Error occurred during calibration: error while doing voltage calibration: the gradient of the fitted "
        "straight line is too far off for input 5: ")))
        << texts[0].toStdString();
    // No table write even began, so the failure happened before the store stage.
    EXPECT_EQ(0u, rig.inputCard.CalibWritesBegun());
    // A run that fails before storing leaves the card's previous log untouched and removes its own
    // pending log.
    EXPECT_EQ(QByteArray("previous run\n"), ReadFile(logs.path() + "/00009.txt"));
    EXPECT_FALSE(QFile::exists(logs.path() + "/00009.txt.partial"));
    EXPECT_FALSE(QFile::exists(logs.path() + "/00009.dat"));
}

TEST(CalibrationRun, OutputRunEndedAtTheJumperQuestionRestoresTheWatchdog)
{
    QTemporaryDir logs;
    CalibFakeBoard board;
    // Output-card mode with serial 202 on the Output Card; the Input Card only measures, so it is
    // given the ideal tables first.
    CalibWindowRig rig(true, 0, 202);
    CalibrateIdealInputCard(rig.inputCard);
    CalibJig jig(rig.outputCard, rig.inputCard, CalibJig::Settings());
    CalibrationWidget* window = PrepareWindow(rig, board, logs.path());
    const unsigned short delay = WatchdogDelay(rig.outputCard);
    // A nonzero starting delay is needed so a restored value can be told apart from the zero
    // written while the run works.
    ASSERT_NE(0, delay);
    Texts texts;
    {
        // Cancel answers the jumper question, which ends voltage calibration as "user cancelled";
        // Ok acknowledges the error box that follows.
        ModalDriver driver({Answer(&texts, QMessageBox::Cancel), Answer(&texts, QMessageBox::Ok)}, 60000);
        window->on_calibrateButton_pressed();
        ASSERT_TRUE(WaitUntil([&]() { return RunEnded(window) && texts.size() == 2; }, 60000))
            << testing::PrintToString(texts) << (RunEnded(window) ? " ended" : " running");
    }
    EXPECT_EQ((Texts{jumperQuestion,
                     QStringLiteral("Error occurred during calibration: error while doing voltage "
                                    "calibration: user cancelled")}),
              texts);
    EXPECT_EQ(delay, WatchdogDelay(rig.outputCard));
    // No log file was there before and the run failed before storing, so none may appear.
    EXPECT_FALSE(QFile::exists(logs.path() + "/00202.txt"));
    // In output-card mode the jig connects the two cards directly, so the fake board must receive
    // no request at all.
    EXPECT_EQ(0u, board.Requests().size()); // no board in output-card mode
}

TEST(CalibrationRun, DestroyingTheWindowDuringAQuestionEndsTheRunAtOnce)
{
    QTemporaryDir logs;
    CalibFakeBoard board;
    CalibWindowRig rig(true, 0, 202);
    CalibrateIdealInputCard(rig.inputCard);
    CalibJig jig(rig.outputCard, rig.inputCard, CalibJig::Settings());
    CalibrationWidget* window = PrepareWindow(rig, board, logs.path());
    const unsigned short delay = WatchdogDelay(rig.outputCard);
    qint64 destroyMs = -1;
    QString asked;
    {
        // The only step deletes the window while the jumper question is open and times the
        // deletion.
        ModalDriver driver({[&](QWidget* modal) {
                               asked = qobject_cast<QMessageBox*>(modal)->text();
                               QElapsedTimer clock;
                               clock.start();
                               delete rig.window.data();
                               destroyMs = clock.elapsed();
                           }},
                           60000);
        window->on_calibrateButton_pressed();
        // Waiting for no active modal widget as well shows the question box closed together with
        // its window.
        ASSERT_TRUE(WaitUntil([&]() { return destroyMs >= 0 && !QApplication::activeModalWidget(); }, 60000));
    }
    EXPECT_EQ(jumperQuestion, asked);
    // Deletion must not wait out the run's long pauses; under a second bounds how the run thread
    // is stopped.
    EXPECT_LT(destroyMs, 1000);
    // Even a window destroyed mid-run leaves the Output Card's watchdog delay as it found it.
    EXPECT_EQ(delay, WatchdogDelay(rig.outputCard));
}

TEST(CalibrationRun, OutputRunRetriesTheCurrentStageWhenAskedAndStoresTheTables)
{
    // The same bench runs twice, once accepting the retry after the fault is cleared and once
    // declining it.
    for (bool retry : {false, true}) {
        SCOPED_TRACE(retry ? "retry accepted" : "retry declined");
        QTemporaryDir logs;
        CalibFakeBoard board;
        CalibWindowRig rig(true, 0, 202);
        CalibrateIdealInputCard(rig.inputCard);
        CalibJig::Settings settings;
        // Index 12 is reported as output 13, and a gain of 3 fails the current stage's gradient
        // check.
        settings.currentOutputs[12].gain = 3.0; // output 13 drives three times its current
        CalibJig jig(rig.outputCard, rig.inputCard, settings);
        CalibrationWidget* window = PrepareWindow(rig, board, logs.path());
        const unsigned short delay = WatchdogDelay(rig.outputCard);
        Texts texts;
        std::vector<ModalDriver::Step> steps{[&](QWidget* modal) {
            texts.push_back(qobject_cast<QMessageBox*>(modal)->text());
            // Fitting the jumpers before pressing Ok lets current calibration start and reach the
            // faulty output.
            jig.SetJumpersForCurrent(true);
            ModalDriver::Press(modal, QMessageBox::Ok);
        }};
        if (retry) {
            steps.push_back([&](QWidget* modal) {
                texts.push_back(qobject_cast<QMessageBox*>(modal)->text());
                // A default OutputError clears the fault on output 13, so the accepted retry
                // passes.
                jig.SetOutputError(true, 12, CalibJig::OutputError()); // the jumper fixed
                ModalDriver::Press(modal, QMessageBox::Ok);
            });
        } else {
            // Declining the retry ends the run with an error box, which the Ok step then
            // acknowledges.
            steps.push_back(Answer(&texts, QMessageBox::Cancel));
            steps.push_back(Answer(&texts, QMessageBox::Ok));
        }
        {
            ModalDriver driver(steps, 60000);
            window->on_calibrateButton_pressed();
            // Waiting for one text per step makes sure every scripted box has been answered.
            ASSERT_TRUE(WaitUntil([&]() { return RunEnded(window) && texts.size() == steps.size(); }, 30000))
                << QStringList(texts.begin(), texts.end()).join(QStringLiteral(" | ")).toStdString();
        }
        ASSERT_EQ(steps.size(), texts.size());
        EXPECT_EQ(jumperQuestion, texts[0]);
        EXPECT_TRUE(texts[1].startsWith(QStringLiteral(
            "Current calibration failed: the gradient of the fitted straight line is too far off for output 13: ")))
            << texts[1].toStdString();
        EXPECT_TRUE(texts[1].endsWith(QStringLiteral("\n\nRetry? (possibly after fixing the jumpers)")));
        EXPECT_EQ(delay, WatchdogDelay(rig.outputCard));
        if (retry) {
            EXPECT_EQ(1u, rig.outputCard.CalibWritesEnded());
            // Tolerances are 0.8% and 1% of the expected values; index 11 must be exactly zero
            // while index 12 holds the retried result.
            EXPECT_NEAR(0.0025, rig.outputCard.Entry(1).at(0), 0.00002);
            EXPECT_NEAR(0.005, rig.outputCard.Entry(3).at(12), 0.00005);
            EXPECT_EQ(0.0f, rig.outputCard.Entry(3).at(11));
            EXPECT_TRUE(ReadFile(logs.path() + "/00202.txt").endsWith("Calibration SUCCESS\n"));
            EXPECT_TRUE(QFile::exists(logs.path() + "/00202.dat"));
        } else {
            EXPECT_EQ(QStringLiteral("Error occurred during calibration: error while doing current calibration: user "
                                     "cancelled"),
                      texts[2]);
            // After a declined retry nothing may be written to the card, and no log is created for
            // it.
            EXPECT_EQ(0u, rig.outputCard.CalibWritesBegun());
            EXPECT_FALSE(QFile::exists(logs.path() + "/00202.txt"));
        }
    }
}

TEST(CalibrationRun, CancelStopsTheRunWithoutAnErrorAndKeepsItsLogApart)
{
    QTemporaryDir logs;
    CalibFakeBoard board;
    CalibWindowRig rig(false, 31);
    CalibJig jig(board, rig.inputCard, CalibJig::Settings());
    CalibrationWidget* window = PrepareWindow(rig, board, logs.path());
    WriteFile(logs.path() + "/00031.txt", "previous run\n");
    Texts texts;
    // This driver lives for the whole test, since the run is cancelled rather than waited out.
    ModalDriver driver({Answer(&texts, QMessageBox::Ok)}, 60000);
    window->on_calibrateButton_pressed();
    // The first slider of path 0 for io 3 becoming visible shows the run is measuring when cancel
    // is pressed.
    ASSERT_TRUE(WaitUntil([&]() { return !window->PathSlider(0, 3, 0)->isHidden(); }));
    auto* cancel = window->findChild<QPushButton*>(QStringLiteral("cancelCalibrateButton"));
    // Cancel is pressed again on each poll until it takes effect and hides the button.
    ASSERT_TRUE(WaitUntil([&]() {
        window->on_cancelCalibrateButton_pressed();
        return cancel->isHidden();
    }));
    // The cancel joined the thread, so whatever it posted is queued: deliver it.
    QCoreApplication::sendPostedEvents();
    // Cancelling is not an error, so no box was shown.
    EXPECT_EQ(Texts(), texts);
    EXPECT_TRUE(window->findChild<QPlainTextEdit*>(QStringLiteral("logWidget"))
                    ->toPlainText()
                    .endsWith(QStringLiteral("Calibration process cancelled")));
    EXPECT_EQ(0u, rig.inputCard.CalibWritesBegun());
    EXPECT_EQ(QByteArray("previous run\n"), ReadFile(logs.path() + "/00031.txt"));
    EXPECT_FALSE(QFile::exists(logs.path() + "/00031.txt.partial"));
    // The cancelled run's log is kept under the `.incomplete` name, apart from the card's log.
    EXPECT_TRUE(QFile::exists(logs.path() + "/00031.incomplete.txt"));
}

TEST(CalibrationRun, ABackupThatCannotBeWrittenIsReportedAndTheLogIsKept)
{
    QTemporaryDir logs;
    CalibFakeBoard board;
    CalibWindowRig rig(false, 44);
    CalibJig jig(board, rig.inputCard, CalibJig::Settings());
    CalibrationWidget* window = PrepareWindow(rig, board, logs.path());
    // A directory under the backup's name makes the `.dat` file impossible to open for writing.
    ASSERT_TRUE(QDir().mkpath(logs.path() + "/00044.dat")); // the backup's name is taken
    Texts texts;
    {
        ModalDriver driver({Answer(&texts, QMessageBox::Ok)}, 60000);
        window->on_calibrateButton_pressed();
        ASSERT_TRUE(WaitUntil([&]() { return RunEnded(window) && !texts.empty(); }, 60000));
    }
    ASSERT_EQ(1u, texts.size());
    EXPECT_TRUE(texts[0].startsWith(QStringLiteral("Error occurred during calibration: error while creating backup of "
                                                   "card's config data: the backup file ") +
                                    logs.path() + QStringLiteral("/00044.dat could not be written")))
        << texts[0].toStdString();
    // The tables were committed before the backup failed, which is why the log is kept.
    EXPECT_EQ(1u, rig.inputCard.CalibWritesEnded());
    // The tables are in the card, so the run's log stays, with its error and without a success.
    const QByteArray log = ReadFile(logs.path() + "/00044.txt");
    EXPECT_TRUE(log.contains("Storing calibration data to card...\n"));
    // The log's last line is the error box text in local 8-bit encoding plus a newline.
    EXPECT_TRUE(log.endsWith(texts[0].toLocal8Bit() + "\n"));
    EXPECT_FALSE(log.contains("Calibration SUCCESS"));
}
