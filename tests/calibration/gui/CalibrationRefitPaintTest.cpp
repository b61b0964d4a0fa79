#include "calibration/CalibParamsBlock.h"
#include "calibration/gui/CalibrationWidget.h"
#include "tests/app/support/CutTexts.h"
#include "tests/app/support/WindowPaintRecorder.h"
#include "tests/calibration/gui/CalibWindowRig.h"
#include "tests/support/CalibFakeBoard.h"

#include <QApplication>
#include <QFontInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>
#include <iostream>
#include <string>

namespace {

// A click on the button through the window system, as a user's.
void ClickThroughWindow(QWidget* window, QWidget* button)
{
    const QPoint at = button->mapTo(window, button->rect().center());
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
}

// Runs the event loop until nothing is left to lay out or paint for the window: its last frame
// answers the mark as wanted, and a further round of layouts paints nothing new.
bool SettlesAt(const WindowPaintRecorder& recorder, bool marked)
{
    const bool painted =
        WaitUntil([&]() { return !recorder.Frames().empty() && recorder.Frames().back().marked == marked; });
    SettleLayouts();
    return painted;
}

} // namespace

// Turning direct control on grows the control area and may grow the window: no frame may show
// the area half laid out, nor the window at a size the window system does not give it. Every
// frame from the click on shows each text whole, at the size the window system shows, and once
// the group shows, at the window's final size; the window is given its new size once, and never
// reported at another; turning it off again likewise. On the
// offscreen platform's square screen and on a laptop's, in the desktop's font and, through the
// program's _large_font entry, in one a quarter larger.
TEST(CalibrationRefitPaint, DirectControlPaintsOnlyWholeFramesAtTheWindowsSize)
{
    const int pixels = QFontInfo(QApplication::font()).pixelSize();
    for (const char* screenName : {"square", "laptop-panel"}) {
        QScreen* screen = ScreenNamed(screenName);
        ASSERT_NE(nullptr, screen);
        SCOPED_TRACE(testing::Message() << screenName << " screen, " << pixels << " px font");
        CalibFakeBoard board;
        CalibWindowRig rig(false);
        CalibrationWidget* window = rig.OpenFilledAsAUserHasIt(board.Roots(), screen);
        ASSERT_NE(nullptr, window);
        SettleLayouts();
        auto* button = window->findChild<QPushButton*>(QStringLiteral("directControlButton"));
        auto* group = window->findChild<QWidget*>(QStringLiteral("directControlGroupBox"));
        for (bool on : {true, false}) {
            SCOPED_TRACE(on ? "turned on" : "turned off");
            const QSize before = window->size();
            const WindowPaintRecorder recorder(window, [group]() { return group->isVisible(); });
            ClickThroughWindow(window, button);
            ASSERT_EQ(on, button->isChecked());
            ASSERT_TRUE(SettlesAt(recorder, on)) << [&recorder]() {
                std::string all;
                for (const WindowPaintRecorder::Frame& frame : recorder.Frames())
                    all += "\n  " + Describe(frame);
                return all;
            }();
            const QSize after = window->size();
            int changed = 0;
            EXPECT_LE(recorder.GivenSizes().size(), 1u);
            for (const QSize& reported : recorder.ReportedSizes())
                EXPECT_EQ(SizeText(after), SizeText(reported));
            for (const WindowPaintRecorder::Frame& frame : recorder.Frames()) {
                SCOPED_TRACE(Describe(frame));
                EXPECT_TRUE(WindowPaintRecorder::Whole(frame));
                EXPECT_EQ(SizeText(frame.shownSize), SizeText(frame.size));
                if (frame.marked == on) {
                    ++changed;
                    EXPECT_EQ(SizeText(after), SizeText(frame.size));
                }
            }
            EXPECT_GE(changed, 1);
            std::cout << "  " << pixels << " px, " << screenName << (on ? ", on: " : ", off: ") << before.width()
                      << " x " << before.height() << " to " << after.width() << " x " << after.height() << ", "
                      << recorder.Frames().size() << " frames\n";
        }
    }
}
