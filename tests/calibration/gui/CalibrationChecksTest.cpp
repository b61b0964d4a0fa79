#include "calibration/CalibParamsBlock.h"
#include "calibration/gui/CalibTextFromBytes.h"
#include "calibration/gui/CalibThreadBridge.h"
#include "calibration/gui/CalibrationWidget.h"
#include "card/KorvanelRegisterMap.h"
#include "tests/calibration/gui/CalibWindowRig.h"
#include "tests/support/CalibFakeBoard.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Texts = std::vector<QString>;

const QString invalidText = QStringLiteral("One or more paramaters have an invalid value");
const QString storedText = QStringLiteral("Paramaters successfully stored into PIC.");

QLineEdit* Edit(QWidget* window, const char* name)
{
    return window->findChild<QLineEdit*>(QString::fromLatin1(name));
}

const char* const paramEdits[] = {"paramVoltsA",     "paramVoltsB",     "paramMilliAmpsA",
                                  "paramMilliAmpsB", "paramLowerOhmsA", "paramLowerOhmsB",
                                  "paramUpperOhmsA", "paramUpperOhmsB", "paramInductorResistance"};

bool RunStarted(QWidget* window)
{
    return !window->findChild<QPushButton*>(QStringLiteral("calibrateButton"))->isEnabled() ||
        !window->findChild<QPushButton*>(QStringLiteral("cancelCalibrateButton"))->isHidden();
}

} // namespace

// The inductor resistance goes to the card as a float: a number beyond the float range is as
// invalid as one that is no number, at Store to PIC and at Calibrate alike. The other edits are
// doubles and read as they are.
TEST(CalibrationChecks, AnInductorResistanceBeyondTheFloatRangeIsInvalid)
{
    const struct {
        const char* edit;
        const char* text;
        bool valid;
    } cases[] = {
        {"paramInductorResistance", "4.6e39", false},
        {"paramInductorResistance", "-4.6e39", false},
        {"paramInductorResistance", "3.5e38", false},
        {"paramInductorResistance", "1e308", false},
        {"paramInductorResistance", "3.4028234e38", true},
        {"paramInductorResistance", "-3.4028234e38", true},
        {"paramInductorResistance", "1e-50", true},
        {"paramInductorResistance", "4.6", true},
        {"paramUpperOhmsB", "4.6e39", true},
    };
    QTemporaryDir logs;
    CalibFakeBoard board;
    CalibWindowRig rig(false, 5);
    // The board opened and answered; its EEPROM is blank.
    EXPECT_EQ(Texts(), rig.Open(board.Roots()));
    CalibrationWidget* window = rig.window;
    Edit(window, "logDirectoryEdit")->setText(logs.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.edit) + " " + c.text);
        for (const char* name : paramEdits)
            Edit(window, name)->setText(QStringLiteral("1.0"));
        Edit(window, c.edit)->setText(QString::fromLatin1(c.text));
        const double typed = QString::fromLatin1(c.text).toDouble();

        // Calibrate reads the edits first; a valid record would start the run.
        if (c.valid) {
            std::shared_ptr<CalibParams> params;
            EXPECT_EQ(Texts(), WithBoxes([&]() { params = window->GetParamsFromUi(true); }, {}));
            ASSERT_NE(nullptr, params);
            EXPECT_EQ(typed,
                      std::string(c.edit) == "paramUpperOhmsB" ? params->upperOhmsB : params->inductorResistance);
        } else {
            const std::size_t writes = rig.inputCard.WriteCount();
            EXPECT_EQ(Texts{invalidText},
                      WithBoxes([&]() { window->on_calibrateButton_pressed(); }, {QMessageBox::Ok}));
            EXPECT_FALSE(RunStarted(window));
            EXPECT_EQ(writes, rig.inputCard.WriteCount());
            // Read without errors, as the close does, it counts as 0.
            EXPECT_EQ(0.0, window->GetParamsFromUi(false)->inductorResistance);
        }

        const std::size_t requests = board.Requests().size();
        const Texts stored = WithBoxes([&]() { window->on_storeParamsButton_pressed(); }, {QMessageBox::Ok});
        EXPECT_EQ(Texts{c.valid ? storedText : invalidText}, stored);
        if (c.valid) {
            const CalibParams& inPic = window->ParamsInPic();
            EXPECT_EQ(typed, std::string(c.edit) == "paramUpperOhmsB" ? inPic.upperOhmsB : inPic.inductorResistance);
        } else {
            EXPECT_EQ(requests, board.Requests().size()) << "nothing sent to the board";
        }
    }
}

// The Serial Number button writes only to a card of the type the window calibrates, as the run
// does; a wrong card is told with the button's own prefix and nothing is asked or written.
TEST(CalibrationChecks, TheSerialNumberButtonChecksTheCardType)
{
    CalibFakeBoard board;
    CalibWindowRig rig(false, 77, 0, 2); // an Output Card where the Input Card should be
    rig.Open(board.Roots());
    CalibrationWidget* window = rig.window;
    const std::size_t writes = rig.inputCard.WriteCount();
    const Texts texts = WithBoxes([&]() { window->on_serialNumberButton_clicked(); }, {QMessageBox::Ok});
    EXPECT_EQ(Texts{QStringLiteral("Problem getting/setting card serial number: the card to calibrate is not an "
                                   "Input Card (card type 1) but card type 2")},
              texts);
    EXPECT_EQ(writes, rig.inputCard.WriteCount());
    EXPECT_EQ(77, rig.inputCard.InputRegister(KorvanelRegisters::SerialNumber));
}

// Texts from the run reach the window byte for byte as Latin-1, as every card text is shown.
TEST(CalibrationChecks, RunTextsAreShownAsLatin1)
{
    std::string everyHighByte;
    QString expected;
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        everyHighByte += static_cast<char>(byte);
        expected += QChar(byte);
    }
    EXPECT_EQ(expected, CalibTextFromBytes(everyHighByte));

    CalibFakeBoard board;
    CalibWindowRig rig(false);
    rig.Open(board.Roots());
    CalibrationWidget* window = rig.window;
    const std::string stage = "doing voltage calibration";
    std::atomic<bool> storeBegun{false};
    CalibThreadBridge bridge(window, QPointer<CalibrationWidget>(window), std::make_shared<bool>(true), &stage,
                             &storeBegun);
    bridge.PostLogLine("Label \xC9tage \xB5");
    const QString log = window->findChild<QPlainTextEdit*>(QStringLiteral("logWidget"))->toPlainText();
    EXPECT_TRUE(log.endsWith(QStringLiteral(": Label \u00C9tage \u00B5"))) << log.toStdString();
    const Texts texts = WithBoxes([&]() { bridge.CalibrationFinishedWithError("error while " + stage + ": caf\xE9"); },
                                  {QMessageBox::Ok});
    EXPECT_EQ(
        Texts{QStringLiteral("Error occurred during calibration: error while doing voltage calibration: caf\u00E9")},
        texts);
}
