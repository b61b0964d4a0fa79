#include "app/core/HiddenKeySequences.h"
#include "app/mainwindow/KorvanelDiagnostics.h"
#include "calibration/gui/CalibrationLaunchDialog.h"
#include "calibration/gui/CalibrationLauncher.h"
#include "calibration/gui/CalibrationWidget.h"
#include "tests/app/support/MainWindowTestSupport.h"
#include "tests/app/support/ModalDriver.h"
#include "tests/support/CalibFakeBoard.h"
#include "tests/support/FakeSerialTree.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

constexpr int StillRunningExitCode = 7;

CalibrationWidget* OpenCalibrationWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* calibration = qobject_cast<CalibrationWidget*>(widget))
            return calibration;
    return nullptr;
}

// Keeps a box's text and presses the button.
ModalDriver::Step Press(std::vector<QString>* texts, int button)
{
    return [texts, button](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        texts->push_back(box ? box->text() : QStringLiteral("<not a message box>"));
        ModalDriver::Press(modal, button);
    };
}

// The program as main() builds it: a main window on a fixed card port (absent from its own empty
// tree) with the calibration installed, the board on COM101 of the bench's tree.
class CalibrationCloseTest : public ::testing::Test {
protected:
    CalibrationCloseTest()
    {
        ClearSettings();
        benchTree.AddPort(
            {"ttyUSB0", true, "CP2102 USB to UART", "Silicon Labs", "", board.Roots().devRoot + "/ttyUSB0"});
        StoreSetting(QStringLiteral("MainWindow"), QStringLiteral("preferredPortNum"), 1);
        // The Output Card's port is fixed and absent too.
        StoreSetting(QStringLiteral("OutputWindow"), QStringLiteral("preferredPortNum"), 2);
        main = std::make_unique<KorvanelDiagnostics>(QStringLiteral("MainWindow"), nullptr,
                                                     KorvanelDiagnostics::MainWindowFlags(), windowsTree.Roots());
        launcher = std::make_unique<CalibrationLauncher>(benchTree.Roots());
        launcher->Install(*main);
    }
    ~CalibrationCloseTest() override
    {
        launcher.reset();
        main.reset();
        ClearSettings();
    }

    // Opens the calibration the user's way: the hidden sequence, then Next in the start dialog.
    QPointer<CalibrationWidget> Calibrate(bool outputCard)
    {
        ModalDriver driver(
            {[outputCard](QWidget* dialog) {
                 const char* radio = outputCard ? "calibOutputCardRadio" : "calibInputCardRadio";
                 QTest::mouseClick(dialog->findChild<QRadioButton*>(QString::fromLatin1(radio)), Qt::LeftButton);
                 dialog->findChild<QLineEdit*>(QStringLiteral("calibBoardPortNum"))->setText(QStringLiteral("101"));
                 QPushButton* next = dialog->findChild<QPushButton*>(QStringLiteral("nextButton"));
                 QTimer::singleShot(0, next, [next]() { QTest::mouseClick(next, Qt::LeftButton); });
             },
             Press(&unexpectedBoxes, QMessageBox::Ok), Press(&unexpectedBoxes, QMessageBox::Ok)},
            10000);
        ShowAndActivate(*main);
        for (int key : HiddenKeySequences::Calibration)
            TypeKey(*main, key);
        EXPECT_FALSE(driver.TimedOut());
        return OpenCalibrationWindow();
    }

    // Closes the window from the program's own event loop, which quits on the last window closed;
    // true when the loop was still running afterwards. Boxes would be kept in *boxes.
    static bool CloseAndKeepRunning(QWidget* window, std::vector<QString>* boxes)
    {
        ModalDriver driver({Press(boxes, QMessageBox::Ok), Press(boxes, QMessageBox::Ok)}, 10000);
        QPointer<QWidget> target = window;
        QTimer::singleShot(0, window, [target]() { target->close(); });
        // Long after the quit would have come, and after the deferred delete.
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, qApp, []() { QApplication::exit(StillRunningExitCode); });
        limit.start(500);
        return QApplication::exec() == StillRunningExitCode;
    }

    FakeSerialTree windowsTree;
    CalibFakeBoard board;
    FakeSerialTree benchTree;
    std::unique_ptr<KorvanelDiagnostics> main;
    std::unique_ptr<CalibrationLauncher> launcher;
    std::vector<QString> unexpectedBoxes;
};

// The first main window hid itself for the calibration; closing the calibration window shows it
// again, normal and raised, in both modes, and the program goes on. A close refused to store the
// parameters first leaves both as they were.
TEST_F(CalibrationCloseTest, ClosingTheCalibrationWindowBringsBackTheFirstMainWindow)
{
    for (bool outputCard : {false, true}) {
        SCOPED_TRACE(outputCard ? "output-card mode" : "input-card mode");
        QPointer<CalibrationWidget> calibration = Calibrate(outputCard);
        ASSERT_FALSE(calibration.isNull());
        EXPECT_TRUE(unexpectedBoxes.empty()) << unexpectedBoxes.front().toStdString();
        ASSERT_TRUE(calibration->isVisible());
        ASSERT_FALSE(main->isVisible());
        // Minimised before it hid, it still comes back normal.
        main->showMinimized();
        main->hide();

        std::vector<QString> boxes;
        if (!outputCard) {
            // Yes to storing changed parameters keeps the window open: nothing else changes.
            calibration->SetParamsToUi(CalibParams());
            {
                ModalDriver driver(
                    {Press(&boxes, QMessageBox::Yes), Press(&boxes, QMessageBox::Ok), Press(&boxes, QMessageBox::Ok)},
                    10000);
                EXPECT_FALSE(calibration->close());
            }
            EXPECT_EQ((std::vector<QString>{QStringLiteral("Parameter values have not been saved to the PIC. Store "
                                                           "them to the PIC now?"),
                                            QStringLiteral("Paramaters successfully stored into PIC.")}),
                      boxes);
            boxes.clear();
            ASSERT_FALSE(calibration.isNull());
            EXPECT_TRUE(calibration->isVisible());
            EXPECT_FALSE(main->isVisible());
        }

        EXPECT_TRUE(CloseAndKeepRunning(calibration, &boxes));
        EXPECT_TRUE(boxes.empty()) << boxes.front().toStdString();
        EXPECT_TRUE(calibration.isNull());
        EXPECT_TRUE(main->isVisible());
        EXPECT_FALSE(main->isMinimized());
        EXPECT_TRUE(WaitFor([this]() { return main->isActiveWindow(); }, 5000));
        if (outputCard) {
            EXPECT_FALSE(launcher->OutputWindow()->isVisible()) << "the Output Card's window stays as it was";
        }
        main->hide();
    }
}

} // namespace
