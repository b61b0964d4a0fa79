/*
 * Runs each stage of a calibration run into a failure, one row at a time. A StageFailure row picks
 * Input or Output Card mode and a fault to arm after the window opens: a fake-board NAK, a jig
 * error, one refused Modbus request or a refused card command. It also gives the error the window
 * must end with. For each row the test builds a fresh bench, seeds a "previous run" log, and
 * answers every box with one step. That step fits the jumpers on the jumper question, cancels the
 * retry question and presses Ok otherwise. Then it checks the error text, the questions asked
 * first, the card's committed table writes, whether the log was replaced, and for Output Card rows
 * the history of watchdog-delay writes. Request filters match requests by Modbus function code and
 * by the big-endian words at the start of the request data.
 */
#include "calibration/gui/CalibrationWidget.h"
#include "card/KorvanelRegisterMap.h"
#include "tests/calibration/CalibTestDoubles.h"
#include "tests/calibration/gui/CalibWindowRig.h"
#include "tests/support/CalibFakeBoard.h"
#include "tests/support/CalibJig.h"

#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>

namespace {

using Texts = std::vector<QString>;
using Bytes = CalibSimCard::Bytes;

// Exception code the simulated card answers with; every refused request or command here expects
// the window to show refusedText.
constexpr unsigned char DeviceFailure = CalibSimCard::SlaveFailure;
// Card commands that RefuseCommand blocks: 1 starts the configuration read used for the backup,
// and 7 writes the calibration tables.
constexpr std::uint16_t ReadConfigStartCommand = 1;
constexpr std::uint16_t WriteCalibDataCommand = 7;
// Standard Modbus function codes: 4 reads input registers, 6 writes a single holding register.
constexpr unsigned ReadInputRegisters = 4;
constexpr unsigned WriteSingleRegister = 6;
// Board path codes of the two resistance paths.
constexpr unsigned LowerResistancePathCode = 4;
// The same codes DirectControlRoutesTheBoard sees for the low (4) and high (8) resistance ranges;
// RawReadOnPath compares them with the board's current routing.
constexpr unsigned UpperResistancePathCode = 8;

const QString jumperQuestion = QStringLiteral(
    "Attach jumpers on both cards for current generation / measurement. Press Ok when this has been done.");
// Any box starting with this is answered Cancel, which declines the retry.
const QString retryQuestionStart = QStringLiteral("Current calibration failed: ");
const QString refusedText = QStringLiteral("node returned an error: device failure");

// Big-endian 16-bit word: bytes 0x00 0x2A at `at` give 42. Data too short yields 0xFFFFFFFF, which
// no 16-bit address or value equals, so the filter cannot match.
unsigned Word(const Bytes& data, std::size_t at)
{
    return data.size() >= at + 2 ? static_cast<unsigned>(data[at] << 8 | data[at + 1]) : 0xFFFFFFFFu;
}

// A single-register write of value to address.
CalibSimCard::RequestFilter RegisterWrite(unsigned address, std::function<bool(unsigned value)> value)
{
    // Matches function 6 whose first word is the register address and whose second word, the
    // written value, passes the predicate.
    return [address, value](unsigned char function, const Bytes& data) {
        return function == WriteSingleRegister && Word(data, 0) == address && value(Word(data, 2));
    };
}

// One raw reading of the run (the windows' polling reads the raw values as a block) while the
// board routes the given path.
CalibSimCard::RequestFilter RawReadOnPath(const CalibFakeBoard& board, unsigned pathCode)
{
    // Captures the board by reference, so the board must outlive the armed filter. A single-word
    // read of one raw register is told apart from the block reads by the count word being 1.
    return [&board, pathCode](unsigned char function, const Bytes& data) {
        const unsigned address = Word(data, 0);
        return function == ReadInputRegisters && address >= KorvanelRegisters::RawValues &&
            address < KorvanelRegisters::RawValues + 16 && Word(data, 2) == 1 &&
            board.CurrentRouting().pathCode == pathCode;
    };
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool RunEnded(CalibrationWidget* window)
{
    return window->findChild<QPushButton*>(QStringLiteral("calibrateButton"))->isEnabled() &&
        window->findChild<QPushButton*>(QStringLiteral("cancelCalibrateButton"))->isHidden();
}

// Per-row objects handed to a row's inject function; all are references or pointers into the loop
// body's locals.
struct Bench {
    CalibFakeBoard& board;
    CalibWindowRig& rig;
    CalibJig& jig;
    CalibrationWidget* window;
};

// The questions an output-card run asked before it failed.
enum class Asked { Nothing, Jumpers, JumpersAndRetry };

struct StageFailure {
    const char* name;
    bool outputMode;
    std::function<void(Bench&)> inject; // arms the fault once the window is open
    QString error; // the error box's text after "Error occurred during calibration: "
    bool errorIsPrefix; // the rest is a measured number
    Asked asked;
    bool logKept; // the store had begun: the run's log replaced the previous one
    bool tablesStored; // the card's tables were committed before the failure
};

// Rows run in the order listed; `store` and `backup` are the prefixes the window gives errors from
// those two stages.
std::vector<StageFailure> StageFailures()
{
    const QString store = QStringLiteral("error while storing calibration data to card: ");
    const QString backup = QStringLiteral("error while creating backup of card's config data: ");
    return {
        // Input card.
        {"board ping", false, [](Bench& b) { b.board.SetNextFault(CalibFakeBoard::Fault::Nak); },
         QStringLiteral("error while checking comms with calibration-board: reply to command was not an ACK"), false,
         Asked::Nothing, false, false},
        {"input voltage", false,
         [](Bench& b) {
             // Input index 2 gets noise 20, above the jitter allowance of 3 set in the test, so
             // voltage calibration reports the measured jitter.
             CalibJig::InputError noisy;
             noisy.noise = 20.0;
             b.jig.SetInputError(false, 2, noisy);
         },
         QStringLiteral("error while doing voltage calibration: too much jitter ("), true, Asked::Nothing, false,
         false},
        {"input current", false,
         [](Bench& b) {
             // A quarter gain on current input index 7 is reported as input 8.
             CalibJig::InputError weak;
             weak.gain = 0.25;
             b.jig.SetInputError(true, 7, weak);
         },
         QStringLiteral("error while doing current calibration: the gradient of the fitted straight line is too far "
                        "off for input 8: "),
         true, Asked::Nothing, false, false},
        {"lower resistance", false,
         [](Bench& b) {
             // Only the first raw read made while the board routes the lower resistance path is
             // refused.
             b.rig.inputCard.FailNextRequest(RawReadOnPath(b.board, LowerResistancePathCode), DeviceFailure);
         },
         QStringLiteral("error while doing lower resistance calibration: ") + refusedText, false, Asked::Nothing, false,
         false},
        {"upper resistance", false,
         [](Bench& b) {
             b.rig.inputCard.FailNextRequest(RawReadOnPath(b.board, UpperResistancePathCode), DeviceFailure);
         },
         QStringLiteral("error while doing upper resistance calibration: ") + refusedText, false, Asked::Nothing, false,
         false},
        {"input store", false, [](Bench& b) { b.rig.inputCard.RefuseCommand(WriteCalibDataCommand, DeviceFailure); },
         store + refusedText, false, Asked::Nothing, true, false},
        {"input backup", false, [](Bench& b) { b.rig.inputCard.RefuseCommand(ReadConfigStartCommand, DeviceFailure); },
         backup + refusedText, false, Asked::Nothing, true, true},
        // Output card.
        {"watchdog off", true,
         [](Bench& b) {
             // Refuses the write of 0 that turns the watchdog off, so this row's write history
             // lacks the leading zero.
             b.rig.outputCard.FailNextRequest(
                 RegisterWrite(KorvanelRegisters::WatchdogDelayUntilBusOff, [](unsigned v) { return v == 0; }),
                 DeviceFailure);
         },
         QStringLiteral("error while disabling Watchdog feature: ") + refusedText, false, Asked::Nothing, false, false},
        {"output voltage", true,
         [](Bench& b) {
             // Voltage output index 3, reported as output 4, driving four times its value fails
             // the gradient check.
             CalibJig::OutputError strong;
             strong.gain = 4.0;
             b.jig.SetOutputError(false, 3, strong);
         },
         QStringLiteral("error while doing voltage calibration: the gradient of the fitted straight line is too far "
                        "off for output 4: "),
         true, Asked::Nothing, false, false},
        {"output current, retry declined", true,
         [](Bench& b) {
             // Output 15's code for the current's reference A.
             b.rig.outputCard.FailNextRequest(
                 RegisterWrite(KorvanelRegisters::RawValues + 14, [](unsigned code) { return code == 200; }),
                 DeviceFailure);
         },
         QStringLiteral("error while doing current calibration: user cancelled"), false, Asked::JumpersAndRetry, false,
         false},
        {"output store", true, [](Bench& b) { b.rig.outputCard.RefuseCommand(WriteCalibDataCommand, DeviceFailure); },
         store + refusedText, false, Asked::Jumpers, true, false},
        {"watchdog back", true,
         [](Bench& b) {
             // Refuses only the write that restores the default delay, leaving the register at 0;
             // the error is nested under the store prefix.
             b.rig.outputCard.FailNextRequest(
                 RegisterWrite(KorvanelRegisters::WatchdogDelayUntilBusOff,
                               [](unsigned v) { return v == CalibSimCard::DefaultWatchdogDelay; }),
                 DeviceFailure);
         },
         store + QStringLiteral("the watchdog delay could not be put back to 30 s: ") + refusedText, false,
         Asked::Jumpers, true, true},
        {"output backup", true, [](Bench& b) { b.rig.outputCard.RefuseCommand(ReadConfigStartCommand, DeviceFailure); },
         backup + refusedText, false, Asked::Jumpers, true, true},
    };
}

} // namespace

// Each stage of a run failing in turn, through the real window, thread and main windows: the
// error names the stage, the run's log stays once the store has begun and is discarded before
// (the card's previous log left alone), and the Output Card gets its watchdog delay back unless
// the error says it could not.
TEST(CalibrationStageFailure, EachStageReportsItsErrorAndKeepsOrDiscardsTheLog)
{
    for (const StageFailure& row : StageFailures()) {
        SCOPED_TRACE(row.name);
        QTemporaryDir logs;
        CalibFakeBoard board;
        // Output rows calibrate the Output Card as 202, Input rows the Input Card as 123; the
        // other card gets serial 0.
        const unsigned short serial = row.outputMode ? 202 : 123;
        CalibWindowRig rig(row.outputMode, row.outputMode ? 0 : serial, row.outputMode ? serial : 0);
        if (row.outputMode) {
            // The measuring Input Card is calibrated for an ideal bench.
            rig.inputCard.SetEntry(0, std::vector<float>(16, 0.0f));
            rig.inputCard.SetEntry(1, std::vector<float>(16, 0.01f));
            rig.inputCard.SetEntry(2, std::vector<float>(16, 0.0f));
            rig.inputCard.SetEntry(3, std::vector<float>(16, 0.02f));
        }
        // In output mode the jig wires the Output Card to the Input Card, so the fake board sees
        // no traffic; otherwise the board feeds the Input Card.
        std::unique_ptr<CalibJig> jig = row.outputMode
            ? std::make_unique<CalibJig>(rig.outputCard, rig.inputCard, CalibJig::Settings())
            : std::make_unique<CalibJig>(board, rig.inputCard, CalibJig::Settings());
        rig.Open(board.Roots());
        CalibrationWidget* window = rig.window;
        ASSERT_TRUE(window);
        window->SetTimings(FastTimings());
        window->SetParamsToUi(CalibParams());
        window->findChild<QLineEdit*>(QStringLiteral("logDirectoryEdit"))->setText(logs.path());
        // Every row uses a jitter allowance of 3; the noisy-input row relies on its noise of 20
        // exceeding it.
        window->findChild<QLineEdit*>(QStringLiteral("allowJitterVREdit"))->setText(QStringLiteral("3"));
        // The serial padded to five digits, for example 123 → "/00123", is the name stem the
        // window uses for the `.txt`, `.partial` and `.dat` files.
        const QString base = logs.path() + QStringLiteral("/%1").arg(serial, 5, 10, QLatin1Char('0'));
        {
            QFile previous(base + ".txt");
            ASSERT_TRUE(previous.open(QIODevice::WriteOnly));
            previous.write("previous run\n");
        }
        Bench bench{board, rig, *jig, window};
        // Faults are armed only after the window is open, so anything the window sends while
        // opening cannot use them up.
        row.inject(bench);

        // Jumpers fitted when asked, a retry declined, the error box acknowledged.
        Texts texts;
        // A non-message-box modal is recorded under a marker text and still pressed Ok, so an
        // unexpected dialog shows in the texts instead of hanging.
        const ModalDriver::Step answer = [&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            const QString text = box ? box->text() : QStringLiteral("<not a message box>");
            texts.push_back(text);
            if (text == jumperQuestion)
                jig->SetJumpersForCurrent(true);
            ModalDriver::Press(modal, text.startsWith(retryQuestionStart) ? QMessageBox::Cancel : QMessageBox::Ok);
        };
        {
            // Five copies of the step cover the most any row needs (jumpers, retry, error) with
            // room to spare; unused steps are harmless.
            ModalDriver driver(std::vector<ModalDriver::Step>(5, answer), 60000);
            window->on_calibrateButton_pressed();
            ASSERT_TRUE(WaitUntil(
                [&]() {
                    // The wait ends only once the error box has been answered, since the run's
                    // last box must carry the error prefix.
                    return RunEnded(window) && !texts.empty() &&
                        texts.back().startsWith(QStringLiteral("Error occurred during calibration: "));
                },
                60000))
                << QStringList(texts.begin(), texts.end()).join(QStringLiteral(" | ")).toStdString();
        }

        const QString expected = QStringLiteral("Error occurred during calibration: ") + row.error;
        const QString& shown = texts.back();
        // Prefix rows end in a measured number, which is not compared.
        if (row.errorIsPrefix) {
            EXPECT_TRUE(shown.startsWith(expected)) << shown.toStdString();
        } else {
            EXPECT_EQ(expected, shown);
        }
        Texts expectedQuestions;
        if (row.asked != Asked::Nothing)
            expectedQuestions.push_back(jumperQuestion);
        if (row.asked == Asked::JumpersAndRetry)
            expectedQuestions.push_back(retryQuestionStart + refusedText +
                                        QStringLiteral("\n\nRetry? (possibly after fixing the jumpers)"));
        // Every box before the last, the error box, must be exactly the expected questions in
        // order.
        EXPECT_EQ(expectedQuestions, Texts(texts.begin(), texts.end() - 1));

        CalibSimCard& card = rig.CardUnderCalibration();
        // Only the rows that fail after the commit (watchdog back and both backups) expect one
        // ended table write.
        EXPECT_EQ(row.tablesStored ? 1u : 0u, card.CalibWritesEnded());
        const QByteArray log = ReadFile(base + ".txt");
        if (row.logKept) {
            // The card may hold what the run wrote: the log is its record, error line included.
            EXPECT_TRUE(log.contains("Storing calibration data to card...\n")) << log.toStdString();
            EXPECT_TRUE(log.endsWith(shown.toLocal8Bit() + "\n")) << log.right(200).toStdString();
            EXPECT_FALSE(log.contains("Calibration SUCCESS"));
        } else {
            // Rows that fail before the store leave the card's previous log byte for byte.
            EXPECT_EQ(QByteArray("previous run\n"), log);
        }
        EXPECT_FALSE(QFile::exists(base + ".txt.partial"));
        // No row ends with a backup file, including those that fail during the backup.
        EXPECT_FALSE(QFile::exists(base + ".dat"));
        EXPECT_TRUE(window->LogFileBase().empty());

        if (row.outputMode) {
            const std::vector<unsigned short> delays = card.WritesTo(KorvanelRegisters::WatchdogDelayUntilBusOff);
            // Off for the run (unless that very write was refused), then put back, unless the
            // error says it could not be.
            const unsigned short after =
                std::string(row.name) == "watchdog back" ? 0 : CalibSimCard::DefaultWatchdogDelay;
            EXPECT_EQ(after, card.HoldingRegister(KorvanelRegisters::WatchdogDelayUntilBusOff));
            ASSERT_FALSE(delays.empty());
            EXPECT_EQ(after, delays.back());
            if (std::string(row.name) != "watchdog off") {
                // For "watchdog off" the refused write was the first one, so its history does not
                // start with 0.
                EXPECT_EQ(0, delays.front());
            }
        }
    }
}
