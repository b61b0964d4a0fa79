#include "app/core/HiddenKeySequences.h"
#include "app/mainwindow/KorvanelDiagnostics.h"
#include "calibration/gui/CalibrationLaunchDialog.h"
#include "calibration/gui/CalibrationLauncher.h"
#include "calibration/gui/CalibrationWidget.h"
#include "tests/app/support/MainWindowTestSupport.h"
#include "tests/app/support/ModalDriver.h"
#include "tests/app/support/ScopedApplicationFont.h"
#include "tests/support/CalibFakeBoard.h"
#include "tests/support/FakeSerialTree.h"
#include "tests/support/ShotsFolder.h"

#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

const QString BoardPortKey = QStringLiteral("Calib.CalibBoardPortNum");
const QString LastWasOutputKey = QStringLiteral("Calib.LastCalibWasOutputCard");
const QString WorkingText = QStringLiteral("Comms with calibration card working");
const QString AutomaticPortText = QStringLiteral(
    "The main COM port must be manually set to the specific port where the Input Card will be attached.");
const QString UnavailableText = QStringLiteral("Requested port is unavailable (error-code 2)");
const CalibFakeBoard::Bytes PingFrame = {0x01, 0x00, 0x00};

// A box as the user saw it.
struct BoxSeen {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
};

template <typename T>
T* Child(QWidget* parent, const char* name)
{
    return parent->findChild<T*>(QString::fromLatin1(name));
}

// Presses a button from the event loop, so that what it opens is driven by the next steps.
void PressLater(QPushButton* button)
{
    QTimer::singleShot(0, button, [button]() { QTest::mouseClick(button, Qt::LeftButton); });
}

// Keeps a message box's text and closes it with its OK button.
ModalDriver::Step KeepBox(std::vector<BoxSeen>* seen)
{
    return [seen](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box) {
            const QString what = QLatin1String(modal->metaObject()->className());
            seen->push_back({QMessageBox::NoIcon, QString(), QStringLiteral("<not a box: %1>").arg(what)});
            modal->close();
            return;
        }
        seen->push_back({box->icon(), box->windowTitle(), box->text()});
        ModalDriver::Press(modal, QMessageBox::Ok);
    };
}

std::vector<CalibrationWidget*> CalibrationWindows()
{
    std::vector<CalibrationWidget*> found;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* calibration = qobject_cast<CalibrationWidget*>(widget))
            found.push_back(calibration);
    }
    return found;
}

std::vector<KorvanelDiagnostics*> MainWindows()
{
    std::vector<KorvanelDiagnostics*> found;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<KorvanelDiagnostics*>(widget))
            found.push_back(window);
    }
    return found;
}

void TypeCalibrationSequence(KorvanelDiagnostics& window)
{
    for (int key : HiddenKeySequences::Calibration)
        TypeKey(window, key);
}

// The program's arrangement: a main window on a fixed card port (absent from its own empty tree)
// with the calibration installed; the launcher's tree lists the board as the USB port COM101.
class CalibrationLaunchTest : public ::testing::Test {
protected:
    CalibrationLaunchTest()
    {
        ClearSettings();
        benchTree.AddPort(
            {"ttyUSB0", true, "CP2102 USB to UART", "Silicon Labs", "", board.Roots().devRoot + "/ttyUSB0"});
    }
    ~CalibrationLaunchTest() override
    {
        launcher.reset();
        main.reset();
        ClearSettings();
    }

    void OpenMainWindow(int cardPort = 1)
    {
        StoreSetting(QStringLiteral("MainWindow"), QStringLiteral("preferredPortNum"), cardPort);
        main = std::make_unique<KorvanelDiagnostics>(QStringLiteral("MainWindow"), nullptr,
                                                     KorvanelDiagnostics::MainWindowFlags(), windowsTree.Roots());
        launcher = std::make_unique<CalibrationLauncher>(benchTree.Roots());
        launcher->Install(*main);
    }

    // The dialog as the calibration sequence opens it, but not modal, for the tests to drive.
    std::unique_ptr<CalibrationLaunchDialog> ShowDialog()
    {
        auto dialog = std::make_unique<CalibrationLaunchDialog>(main.get(), main.get(), *launcher);
        dialog->show();
        return dialog;
    }

    // Types the sequence in the main window and drives what opens with the steps; the first
    // step gets the start dialog. Returns the boxes seen after the steps.
    std::vector<BoxSeen> Calibrate(std::vector<ModalDriver::Step> steps)
    {
        std::vector<BoxSeen> seen;
        for (int extra = 0; extra < 4; ++extra)
            steps.push_back(KeepBox(&seen));
        ModalDriver driver(std::move(steps), 10000);
        ShowAndActivate(*main);
        TypeCalibrationSequence(*main);
        EXPECT_FALSE(driver.TimedOut());
        return seen;
    }

    // Next in the start dialog, with the port typed in input-card mode.
    ModalDriver::Step NextStep(bool outputCard, const QString& port = QString())
    {
        return [outputCard, port](QWidget* dialog) {
            ASSERT_TRUE(qobject_cast<CalibrationLaunchDialog*>(dialog));
            QTest::mouseClick(Child<QRadioButton>(dialog, outputCard ? "calibOutputCardRadio" : "calibInputCardRadio"),
                              Qt::LeftButton);
            if (!outputCard)
                Child<QLineEdit>(dialog, "calibBoardPortNum")->setText(port);
            PressLater(Child<QPushButton>(dialog, "nextButton"));
        };
    }

    FakeSerialTree windowsTree;
    CalibFakeBoard board;
    FakeSerialTree benchTree;
    std::unique_ptr<KorvanelDiagnostics> main;
    std::unique_ptr<CalibrationLauncher> launcher;
};

struct ModeShown {
    bool inputLabel, portEdit, testButton, outputLabel, browseButton;
};

ModeShown Shown(QWidget* dialog)
{
    return {Child<QLabel>(dialog, "inputCardInfoLabel")->isEnabled(),
            Child<QLineEdit>(dialog, "calibBoardPortNum")->isEnabled(),
            Child<QPushButton>(dialog, "testCalibCommsButton")->isEnabled(),
            Child<QLabel>(dialog, "outputCardInfoLabel")->isEnabled(),
            Child<QPushButton>(dialog, "browseForPortButton")->isEnabled()};
}

void ExpectInputMode(QWidget* dialog, bool inputMode)
{
    const ModeShown shown = Shown(dialog);
    EXPECT_EQ(Child<QRadioButton>(dialog, "calibInputCardRadio")->isChecked(), inputMode);
    EXPECT_EQ(Child<QRadioButton>(dialog, "calibOutputCardRadio")->isChecked(), !inputMode);
    EXPECT_EQ(shown.inputLabel, inputMode);
    EXPECT_EQ(shown.portEdit, inputMode);
    EXPECT_EQ(shown.testButton, inputMode);
    EXPECT_EQ(shown.outputLabel, !inputMode);
    EXPECT_TRUE(shown.browseButton);
}

// The stored choice and port, as the dialog opens with them.
TEST_F(CalibrationLaunchTest, OpensWithTheStoredChoiceAndPort)
{
    struct Case {
        QVariant port, lastWasOutput;
        QString portShown;
        bool inputMode;
    };
    const Case cases[] = {
        {QVariant(), QVariant(), QStringLiteral("0"), true},
        {7u, false, QStringLiteral("7"), true},
        {12u, true, QStringLiteral("12"), false},
    };
    OpenMainWindow();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.portShown.toStdString());
        ClearSettings();
        if (c.port.isValid())
            StoreSetting(QString(), BoardPortKey, c.port);
        if (c.lastWasOutput.isValid())
            StoreSetting(QString(), LastWasOutputKey, c.lastWasOutput);
        auto dialog = ShowDialog();
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Calibration Launch"));
        EXPECT_EQ(Child<QLineEdit>(dialog.get(), "calibBoardPortNum")->text(), c.portShown);
        ExpectInputMode(dialog.get(), c.inputMode);

        // Switching the choice moves what is enabled with it.
        QTest::mouseClick(
            Child<QRadioButton>(dialog.get(), c.inputMode ? "calibOutputCardRadio" : "calibInputCardRadio"),
            Qt::LeftButton);
        ExpectInputMode(dialog.get(), !c.inputMode);
    }
}

// Next stores the choice first, the port only once it has been accepted; an invalid port keeps
// the dialog open with nothing created.
TEST_F(CalibrationLaunchTest, NextStoresTheChoiceAndAnAcceptedPort)
{
    OpenMainWindow();
    StoreSetting(QString(), BoardPortKey, 5u);
    StoreSetting(QString(), LastWasOutputKey, true);
    auto dialog = ShowDialog();
    QTest::mouseClick(Child<QRadioButton>(dialog.get(), "calibInputCardRadio"), Qt::LeftButton);
    for (const char* invalid : {"abc", "", "-3", "1.5"}) {
        SCOPED_TRACE(invalid);
        std::vector<BoxSeen> seen;
        ModalDriver driver({KeepBox(&seen), KeepBox(&seen)});
        Child<QLineEdit>(dialog.get(), "calibBoardPortNum")->setText(QString::fromLatin1(invalid));
        QTest::mouseClick(Child<QPushButton>(dialog.get(), "nextButton"), Qt::LeftButton);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].icon, QMessageBox::Warning);
        EXPECT_EQ(seen[0].title, QString());
        EXPECT_EQ(seen[0].text, QStringLiteral("Invalid port number"));
        EXPECT_EQ(dialog->result(), QDialog::Rejected);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_TRUE(CalibrationWindows().empty());
        EXPECT_EQ(StoredSetting(QString(), LastWasOutputKey).toBool(), false);
        EXPECT_EQ(StoredSetting(QString(), BoardPortKey).toUInt(), 5u);
    }
}

// The test button pings the board on the typed port and reports the outcome; the port is free
// again afterwards.
TEST_F(CalibrationLaunchTest, TestButtonPingsTheBoard)
{
    struct Case {
        const char* name;
        QString port;
        bool silent;
        QString text;
        bool pinged;
    };
    const Case cases[] = {
        {"present", QStringLiteral("101"), false, WorkingText, true},
        {"silent", QStringLiteral("101"), true, QStringLiteral("timeout occurred while waiting to receive serial data"),
         true},
        {"absent port", QStringLiteral("102"), false, UnavailableText, false},
        {"not a number: port 0", QStringLiteral("x1"), false, UnavailableText, false},
    };
    OpenMainWindow();
    auto dialog = ShowDialog();
    std::size_t requests = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        board.SetSilent(c.silent);
        Child<QLineEdit>(dialog.get(), "calibBoardPortNum")->setText(c.port);
        std::vector<BoxSeen> seen;
        ModalDriver driver({KeepBox(&seen), KeepBox(&seen)});
        QTest::mouseClick(Child<QPushButton>(dialog.get(), "testCalibCommsButton"), Qt::LeftButton);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].icon, QMessageBox::Information);
        EXPECT_EQ(seen[0].title, QString());
        EXPECT_EQ(seen[0].text, c.text);
        const std::vector<CalibFakeBoard::Bytes> sent = board.Requests();
        if (c.pinged) {
            ASSERT_EQ(sent.size(), requests + 1);
            EXPECT_EQ(sent.back(), PingFrame);
            requests = sent.size();
        } else {
            EXPECT_EQ(sent.size(), requests);
        }
    }

    // Each test closed its link: the board's port opens again at once.
    board.SetSilent(false);
    Child<QLineEdit>(dialog.get(), "calibBoardPortNum")->setText(QStringLiteral("101"));
    std::vector<BoxSeen> seen;
    ModalDriver driver({KeepBox(&seen)});
    QTest::mouseClick(Child<QPushButton>(dialog.get(), "testCalibCommsButton"), Qt::LeftButton);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, WorkingText);
}

// "..." lists the ports of the tree, fills the field with the chosen one and tests it; a
// cancelled choice changes nothing.
TEST_F(CalibrationLaunchTest, BrowseChoosesAndTestsThePort)
{
    OpenMainWindow();
    auto dialog = ShowDialog();
    QLineEdit* portEdit = Child<QLineEdit>(dialog.get(), "calibBoardPortNum");
    ASSERT_EQ(portEdit->text(), QStringLiteral("0"));

    std::vector<int> listed;
    const auto chooserListing = [&listed](QWidget* chooser) {
        QListWidget* list = Child<QListWidget>(chooser, "portsList");
        for (int i = 0; i < list->count(); ++i)
            listed.push_back(list->item(i)->data(Qt::UserRole).toInt());
    };
    ModalDriver cancelled({[&](QWidget* chooser) {
        chooserListing(chooser);
        chooser->close();
    }});
    QTest::mouseClick(Child<QPushButton>(dialog.get(), "browseForPortButton"), Qt::LeftButton);
    EXPECT_TRUE(cancelled.AllStepsRan());
    EXPECT_EQ(listed, std::vector<int>{CalibFakeBoard::Port});
    EXPECT_EQ(portEdit->text(), QStringLiteral("0"));
    EXPECT_TRUE(board.Requests().empty());

    std::vector<BoxSeen> seen;
    ModalDriver chosen({[&](QWidget* chooser) {
                            EXPECT_EQ(chooser->windowTitle(), QStringLiteral("Serial Ports"));
                            PressLater(Child<QPushButton>(chooser, "okButton"));
                        },
                        KeepBox(&seen), KeepBox(&seen)});
    QTest::mouseClick(Child<QPushButton>(dialog.get(), "browseForPortButton"), Qt::LeftButton);
    EXPECT_EQ(portEdit->text(), QStringLiteral("101"));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, WorkingText);
    ASSERT_EQ(board.Requests().size(), 1u);
    EXPECT_EQ(board.Requests()[0], PingFrame);
}

// The calibration sequence with an automatically chosen card port opens nothing.
TEST_F(CalibrationLaunchTest, SequenceRefusesAutomaticPortSelection)
{
    OpenMainWindow(0);
    const std::vector<BoxSeen> seen = Calibrate({});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].icon, QMessageBox::Information);
    EXPECT_EQ(seen[0].title, QString());
    EXPECT_EQ(seen[0].text, AutomaticPortText);
    EXPECT_TRUE(CalibrationWindows().empty());
    EXPECT_TRUE(main->isVisible());
}

// Input-card mode: the calibration window opens on the typed board port, with the main window
// as its Input Card's; the main window hides.
TEST_F(CalibrationLaunchTest, NextOpensTheInputCardCalibration)
{
    OpenMainWindow();
    StoreSetting(QString(), LastWasOutputKey, true);
    const std::vector<BoxSeen> seen = Calibrate({NextStep(false, QStringLiteral("101"))});
    for (const BoxSeen& box : seen)
        ADD_FAILURE() << "box: " << box.text.toStdString();

    const std::vector<CalibrationWidget*> windows = CalibrationWindows();
    ASSERT_EQ(windows.size(), 1u);
    CalibrationWidget* calibration = windows[0];
    EXPECT_TRUE(calibration->isVisible());
    EXPECT_FALSE(main->isVisible());
    EXPECT_FALSE(Child<QPushButton>(calibration, "showOutputCardWindowButton")->isVisible());
    EXPECT_EQ(MainWindows().size(), 1u);
    EXPECT_EQ(StoredSetting(QString(), BoardPortKey).toUInt(), 101u);
    EXPECT_EQ(StoredSetting(QString(), LastWasOutputKey).toBool(), false);
    // The window reached the board on that port as it opened.
    const std::vector<CalibFakeBoard::Bytes> sent = board.Requests();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0], PingFrame);

    QTest::mouseClick(Child<QPushButton>(calibration, "showInputCardWindowButton"), Qt::LeftButton);
    EXPECT_TRUE(main->isVisible());
}

// Output-card mode: the second main window "OutputWindow" is made once, hidden, and used again by
// the next output-card calibration; the launcher deletes it, a calibration window left first.
TEST_F(CalibrationLaunchTest, NextOpensTheOutputCardCalibrationOnOneOutputWindow)
{
    OpenMainWindow();
    // The Output Card's port is fixed and absent, so its window leaves the board's port alone.
    StoreSetting(QStringLiteral("OutputWindow"), QStringLiteral("preferredPortNum"), 2);
    StoreSetting(QString(), BoardPortKey, 9u);

    QPointer<KorvanelDiagnostics> outputWindow;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const std::vector<BoxSeen> seen = Calibrate({NextStep(true)});
        for (const BoxSeen& box : seen)
            ADD_FAILURE() << "box: " << box.text.toStdString();
        const std::vector<CalibrationWidget*> windows = CalibrationWindows();
        ASSERT_EQ(windows.size(), 1u);
        QPointer<CalibrationWidget> calibration = windows[0];
        EXPECT_FALSE(main->isVisible());
        EXPECT_TRUE(Child<QPushButton>(calibration, "showOutputCardWindowButton")->isVisibleTo(calibration));

        const std::vector<KorvanelDiagnostics*> mainWindows = MainWindows();
        ASSERT_EQ(mainWindows.size(), 2u);
        KorvanelDiagnostics* second = mainWindows[0] == main.get() ? mainWindows[1] : mainWindows[0];
        EXPECT_EQ(second, launcher->OutputWindow());
        if (run == 0)
            outputWindow = second;
        EXPECT_EQ(second, outputWindow.data());
        EXPECT_FALSE(second->isVisible());
        EXPECT_EQ(StatusText(*second), QStringLiteral("Waiting for COM2 to be available..."));
        EXPECT_TRUE(board.Requests().empty());
        EXPECT_EQ(StoredSetting(QString(), LastWasOutputKey).toBool(), true);
        EXPECT_EQ(StoredSetting(QString(), BoardPortKey).toUInt(), 9u);

        // The window's own button shows that second window.
        QTest::mouseClick(Child<QPushButton>(calibration, "showOutputCardWindowButton"), Qt::LeftButton);
        EXPECT_TRUE(second->isVisible());
        second->hide();

        if (run == 0) {
            // Closing the calibration window brings the first main window back.
            calibration->close();
            ASSERT_TRUE(WaitFor([&calibration]() { return calibration.isNull(); }, 5000));
            EXPECT_TRUE(main->isVisible());
        }
    }

    ASSERT_EQ(CalibrationWindows().size(), 1u);
    QPointer<CalibrationWidget> left = CalibrationWindows()[0];
    launcher.reset();
    EXPECT_TRUE(left.isNull());
    EXPECT_TRUE(outputWindow.isNull());
    EXPECT_EQ(MainWindows().size(), 1u);
}

// With a calibration window open, minimised or not, the sequence brings it back instead of
// opening a second one.
TEST_F(CalibrationLaunchTest, SequenceRaisesTheOpenCalibrationWindow)
{
    OpenMainWindow();
    Calibrate({NextStep(false, QStringLiteral("101"))});
    ASSERT_EQ(CalibrationWindows().size(), 1u);
    CalibrationWidget* calibration = CalibrationWindows()[0];

    for (bool minimised : {true, false}) {
        SCOPED_TRACE(minimised);
        if (minimised)
            calibration->showMinimized();
        // A start dialog would show among the boxes.
        const std::vector<BoxSeen> seen = Calibrate({});
        EXPECT_TRUE(seen.empty());
        ASSERT_EQ(CalibrationWindows().size(), 1u);
        EXPECT_EQ(CalibrationWindows()[0], calibration);
        EXPECT_TRUE(calibration->isVisible());
        EXPECT_FALSE(calibration->windowState() & Qt::WindowMinimized);
    }
}

// The form's places made for a smaller font: every text fits its widget, nothing overlaps but the
// port field and "..." by the form's one pixel, and the dialog holds them all.
TEST_F(CalibrationLaunchTest, TextsFitTheFont)
{
    OpenMainWindow();
    for (int pointSize : {7, 9, 11}) {
        SCOPED_TRACE(pointSize);
        QFont font = QApplication::font();
        font.setPointSize(pointSize);
        std::unique_ptr<CalibrationLaunchDialog> dialog;
        {
            const ScopedApplicationFont scoped(font);
            dialog = ShowDialog();
        }

        const QList<QWidget*> widgets = dialog->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
        ASSERT_EQ(widgets.size(), 8);
        EXPECT_EQ(dialog->height(), 200);
        EXPECT_GE(dialog->width(), 372);
        for (QWidget* widget : widgets) {
            SCOPED_TRACE(widget->objectName().toStdString());
            if (qobject_cast<QLabel*>(widget) || qobject_cast<QRadioButton*>(widget)) {
                EXPECT_GE(widget->width(), widget->sizeHint().width());
            } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
                const QString text = button->text().remove(QLatin1Char('&'));
                EXPECT_LT(button->fontMetrics().horizontalAdvance(text), button->width() - 4);
            }
            EXPECT_TRUE(dialog->rect().contains(widget->geometry()));
            for (QWidget* other : widgets) {
                const QRect overlap = widget->geometry() & other->geometry();
                if (other != widget && !overlap.isEmpty()) {
                    EXPECT_EQ(overlap.width(), 1) << other->objectName().toStdString();
                }
            }
        }
        if (pointSize == 7) {
            EXPECT_EQ(dialog->size(), QSize(372, 200));
        }
    }
}

// The dialog's form in both modes, for a look at it.
class CalibrationLaunchShots : public CalibrationLaunchTest {};

TEST_F(CalibrationLaunchShots, BothModes)
{
    if (ShotsFolder().isEmpty())
        GTEST_SKIP() << "KORVANEL_SHOTS_DIR not set";
    OpenMainWindow();
    StoreSetting(QString(), BoardPortKey, 101u);
    for (bool outputCard : {false, true}) {
        StoreSetting(QString(), LastWasOutputKey, outputCard);
        auto dialog = ShowDialog();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        EXPECT_TRUE(SaveShot(dialog.get(),
                             outputCard ? QStringLiteral("calibstart-launch-output.png")
                                        : QStringLiteral("calibstart-launch-input.png")));
    }
}

} // namespace
