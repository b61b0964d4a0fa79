#include "calibration/CalibParamsBlock.h"
#include "calibration/gui/CalibrationLaunchDialog.h"
#include "calibration/gui/CalibrationLauncher.h"
#include "calibration/gui/CalibrationWidget.h"
#include "tests/app/CutTexts.h"
#include "tests/calibration/gui/CalibWindowRig.h"
#include "tests/support/CalibFakeBoard.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <vector>

namespace {

// The application's font at that point size (0: the desktop's own) while it lives: widgets
// follow the application's font, so it must outlast them.
class ScopedAppFont {
public:
    explicit ScopedAppFont(int pointSize) : previous(QApplication::font())
    {
        QFont font = previous;
        if (pointSize > 0)
            font.setPointSize(pointSize);
        QApplication::setFont(font);
    }
    ~ScopedAppFont() { QApplication::setFont(previous); }
    int PointSize() const { return QApplication::font().pointSize(); }

private:
    const QFont previous;
};

void SaveShot(QWidget* widget, const QString& name)
{
    const QString dir = qEnvironmentVariable("KORVANEL_SHOTS_DIR");
    if (!dir.isEmpty())
        widget->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

struct Panel {
    QLabel* name = nullptr;
    std::vector<QLabel*> numbers;
};

// The slider panels' labels: a path's name at the top of its band and the IO point numbers
// beside it.
std::vector<Panel> Panels(QWidget* area)
{
    std::vector<Panel> panels;
    const QList<QLabel*> labels = area->findChildren<QLabel*>();
    for (QLabel* label : labels)
        if (label->text().endsWith(QLatin1Char(':')))
            panels.push_back({label, {}});
    for (QLabel* label : labels) {
        bool isNumber = false;
        label->text().toInt(&isNumber);
        for (Panel& panel : panels)
            if (isNumber && label->y() == panel.name->y())
                panel.numbers.push_back(label);
    }
    return panels;
}

} // namespace

// The form's 120 px were made for a smaller font: each path's name gets the width its font
// needs, and no IO point number is drawn over it; the columns clear of the name keep theirs.
TEST(CalibrationFontFit, PathNamesShowWholeAndTheNumbersStayClearOfThem)
{
    for (int pointSize : {0, 11}) {
        for (bool outputMode : {false, true}) {
            const ScopedAppFont font(pointSize);
            SCOPED_TRACE(testing::Message() << (outputMode ? "output-card mode" : "input-card mode") << ", "
                                            << font.PointSize() << " pt");
            CalibFakeBoard board;
            CalibWindowRig rig(outputMode);
            rig.Open(board.Roots());
            CalibrationWidget* window = rig.window;
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
            QWidget* area = window->findChild<QWidget*>(QStringLiteral("discrepanciesWidget"));
            const std::vector<Panel> panels = Panels(area);
            ASSERT_EQ(outputMode ? 2u : 4u, panels.size());
            for (const Panel& panel : panels) {
                SCOPED_TRACE(panel.name->text().toStdString());
                const QFontMetrics metrics = panel.name->fontMetrics();
                const int textWidth = metrics.horizontalAdvance(panel.name->text());
                EXPECT_GE(panel.name->width(), textWidth);
                EXPECT_GE(panel.name->width(), 120);
                EXPECT_GE(panel.name->height(), metrics.height());
                EXPECT_TRUE(area->rect().contains(panel.name->geometry()));
                ASSERT_EQ(13u, panel.numbers.size());
                int shown = 0;
                for (QLabel* number : panel.numbers) {
                    SCOPED_TRACE(number->text().toStdString());
                    // Its column: the first of its two sliders starts there.
                    const int column = (area->width() + 1) * (number->text().toInt() - 1) / 16;
                    const int frames = 2 * number->frameWidth();
                    const int textWidth = number->fontMetrics().horizontalAdvance(number->text());
                    if (number->isVisibleTo(area)) {
                        ++shown;
                        EXPECT_GT(number->x(), panel.name->geometry().right());
                        EXPECT_GE(number->width(), textWidth + frames);
                        EXPECT_GE(number->x(), column);
                        EXPECT_LE(number->geometry().right(), column + 35);
                    } else {
                        // Only a column whose top the name leaves too little of goes without.
                        EXPECT_LT(column + 35 - panel.name->geometry().right(), textWidth + frames + 4);
                    }
                }
                std::cout << "  " << font.PointSize() << " pt " << panel.name->text().toStdString() << " text " << textWidth << " px, label "
                          << panel.name->width() << " px, area " << area->width() << " px, numbers shown " << shown
                          << "\n";
            }

            // Some readings and lines, to look at.
            for (int p = 0; p < (outputMode ? 2 : 4); ++p)
                for (int i = 0; i < 16; ++i) {
                    window->HandleNewCalibVal(p, i, 0, 300.0, 300.0 + (i % 7) - 2 + p);
                    window->HandleNewCalibVal(p, i, 1, 900.0, 900.0 + 1.5 * (i % 9) - 4);
                }
            window->AddLogLine(QStringLiteral("Calibrating voltage measurement..."));
            SaveShot(window, QStringLiteral("calibration-window-%1-%2pt")
                                 .arg(outputMode ? QStringLiteral("output") : QStringLiteral("input"))
                                 .arg(font.PointSize()));
        }
    }
}

// The start dialog's port field shows any three-digit port whole, the cursor beside it, and
// "..." and Test move along with it.
TEST(CalibrationFontFit, ThePortFieldShowsThreeDigitsWhole)
{
    CalibWindowRig rig(false);
    CalibrationLauncher launcher;
    for (int pointSize : {0, 7, 11, 14}) {
        const ScopedAppFont font(pointSize);
        SCOPED_TRACE(testing::Message() << font.PointSize() << " pt");
        auto dialog =
            std::make_unique<CalibrationLaunchDialog>(rig.inputWindow.get(), rig.inputWindow.get(), launcher);
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("calibBoardPortNum"));
        auto* browse = dialog->findChild<QPushButton*>(QStringLiteral("browseForPortButton"));
        auto* test = dialog->findChild<QPushButton*>(QStringLiteral("testCalibCommsButton"));
        auto* label = dialog->findChild<QLabel*>(QStringLiteral("inputCardInfoLabel"));

        // Where QLineEdit draws its text: inside its frame, 2 px in from each side.
        QStyleOptionFrame option;
        option.initFrom(field);
        option.lineWidth = field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, field);
        const QRect contents = field->style()->subElementRect(QStyle::SE_LineEditContents, &option, field);
        const int room = contents.width() - field->textMargins().left() - field->textMargins().right() - 4;
        const QFontMetrics metrics = field->fontMetrics();
        const int cursor = field->style()->pixelMetric(QStyle::PM_TextCursorWidth, &option, field);
        // A text wider than that room, with the cursor after it, is scrolled under the frame; one
        // just as wide fills the field, with the cursor on its border: half a digit is kept free
        // on each side.
        const int digit = metrics.horizontalAdvance(QLatin1Char('8'));
        for (const char* digits : {"101", "300", "888", "000"}) {
            SCOPED_TRACE(digits);
            EXPECT_GE(room, metrics.horizontalAdvance(QString::fromLatin1(digits)) + cursor + digit);
        }
        std::cout << "  " << font.PointSize() << " pt: port field " << field->width() << " px, text room " << room
                  << " px, \"101\" " << metrics.horizontalAdvance(QStringLiteral("101")) << " px + cursor " << cursor
                  << ", dialog " << dialog->width() << " x " << dialog->height() << "\n";

        EXPECT_GT(field->x(), label->geometry().right());
        // The form's places relative to the field: "..." on its last pixel, Test 40 px on.
        EXPECT_EQ(field->geometry().right(), browse->x());
        EXPECT_EQ(browse->x() + 40, test->x());
        EXPECT_GE(dialog->width() - 1 - test->geometry().right(), 20);
        if (pointSize == 0) {
            field->setText(QStringLiteral("101"));
            SaveShot(dialog.get(), QStringLiteral("calibration-start-dialog"));
        }
    }
}

// With direct control on, the control area is as large as its contents need in the font in use:
// the path radios, the Ohms fields and the Load and Store buttons show whole, and the window
// grows to hold the area within the screen. Without it, the window keeps the form's size. Run in
// the desktop's font, and again with fonts a quarter larger (the program's _large_font entry).
TEST(CalibrationFontFit, TheControlAreaShowsEveryTextWhole)
{
    const int pixels = QFontInfo(QApplication::font()).pixelSize();
    for (bool outputMode : {false, true}) {
        for (bool directControl : {false, true}) {
            if (outputMode && directControl)
                continue; // output-card mode has no direct control
            SCOPED_TRACE(testing::Message() << (outputMode ? "output-card mode" : "input-card mode")
                                            << (directControl ? ", direct control" : "") << ", " << pixels
                                            << " px font");
            CalibFakeBoard board;
            CalibWindowRig rig(outputMode);
            rig.Open(board.Roots());
            CalibrationWidget* window = rig.window;
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
            window->SetParamsToUi(CalibParamsBlock::Defaults());
            // A user's folder rather than the test's long temporary home; a longer path scrolls
            // in its field.
            window->findChild<QLineEdit*>(QStringLiteral("logDirectoryEdit"))
                ->setText(QStringLiteral("/home/eng/Documents/Korvanel calibration logs"));
            if (directControl)
                window->findChild<QPushButton*>(QStringLiteral("directControlButton"))->click();
            SettleLayouts();

            for (const std::string& cut : CutTexts(window))
                ADD_FAILURE() << cut;
            auto* scroller = window->findChild<QScrollArea*>(QStringLiteral("controlsScrollArea"));
            auto* controls = window->findChild<QWidget*>(QStringLiteral("allControlsWidget"));
            auto* log = window->findChild<QWidget*>(QStringLiteral("logWidget"));
            // The screen here holds the whole area: no scroll bar, and the log pane below it.
            EXPECT_FALSE(scroller->verticalScrollBar()->isVisible());
            EXPECT_FALSE(scroller->horizontalScrollBar()->isVisible());
            EXPECT_EQ(scroller->height(), controls->height());
            EXPECT_GE(log->height(), log->minimumHeight());
            if (!directControl) {
                EXPECT_EQ(700, window->height()); // the form's size holds it
            }
            // The form's 1024 px are wider than this screen; its height is kept within it.
            const QRect screen = window->screen()->availableGeometry();
            EXPECT_GE(window->frameGeometry().top(), screen.top());
            EXPECT_LE(window->frameGeometry().bottom(), screen.bottom());
            std::cout << "  " << pixels << " px " << (outputMode ? "output" : "input")
                      << (directControl ? " direct" : "") << ": window " << window->width() << " x "
                      << window->height() << ", controls " << controls->height() << ", log " << log->height()
                      << ", screen " << screen.width() << " x " << screen.height() << "\n";
            SaveShot(window, QStringLiteral("calibration-controls-%1%2-%3px")
                                 .arg(outputMode ? QStringLiteral("output") : QStringLiteral("input"))
                                 .arg(directControl ? QStringLiteral("-direct") : QString())
                                 .arg(pixels));
        }
    }
}
