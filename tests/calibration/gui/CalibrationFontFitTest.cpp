#include "calibration/CalibParamsBlock.h"
#include "calibration/gui/CalibrationLaunchDialog.h"
#include "calibration/gui/CalibrationLauncher.h"
#include "calibration/gui/CalibrationWidget.h"
#include "tests/app/support/CutTexts.h"
#include "tests/app/support/ScopedApplicationFont.h"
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
#include <QSlider>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTest>
#include <algorithm>
#include <array>
#include <gtest/gtest.h>
#include <iostream>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace {

// The application's font at that point size, 0 for the desktop's own.
QFont FontOfPointSize(int pointSize)
{
    QFont font = QApplication::font();
    if (pointSize > 0)
        font.setPointSize(pointSize);
    return font;
}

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

// The path a panel shows, by its name.
int PathOf(const Panel& panel)
{
    const QStringList names = {QStringLiteral("Voltage path:"), QStringLiteral("Current path:"),
                               QStringLiteral("Resistance-Low path:"), QStringLiteral("Resistance-High path:")};
    return int(names.indexOf(panel.name->text()));
}

// A widget's rectangle in the area's coordinates, wherever in the area it lies.
QRect InArea(const QWidget* widget, const QWidget* area)
{
    return QRect(widget->mapTo(area, QPoint(0, 0)), widget->size());
}

// One path's panel as the area shows it: its name, the numbers beside it by IO point, and each
// IO point's two sliders, all in the area's coordinates.
struct ShownPanel {
    const QLabel* name = nullptr;
    std::vector<const QLabel*> numbers;
    std::vector<std::pair<const QSlider*, const QSlider*>> pairs; // by IO point, left to right
};

// The panels from top to bottom: a path's band reaches from its name down to the next path's.
std::vector<ShownPanel> ShownPanels(const QWidget* area)
{
    std::vector<ShownPanel> panels;
    const QList<QLabel*> labels = area->findChildren<QLabel*>();
    for (const QLabel* label : labels)
        if (label->text().endsWith(QLatin1Char(':')))
            panels.push_back({label, {}, {}});
    std::sort(panels.begin(), panels.end(), [area](const ShownPanel& a, const ShownPanel& b) {
        return InArea(a.name, area).top() < InArea(b.name, area).top();
    });
    const auto bandOf = [&](const QWidget* widget) {
        const int top = InArea(widget, area).top();
        int band = -1;
        for (std::size_t p = 0; p < panels.size(); ++p)
            if (InArea(panels[p].name, area).top() <= top)
                band = int(p);
        return band;
    };
    for (const QLabel* label : labels) {
        bool isNumber = false;
        label->text().toInt(&isNumber);
        if (isNumber && bandOf(label) >= 0)
            panels[std::size_t(bandOf(label))].numbers.push_back(label);
    }
    std::vector<std::vector<const QSlider*>> sliders(panels.size());
    for (const QSlider* slider : area->findChildren<QSlider*>())
        if (bandOf(slider) >= 0)
            sliders[std::size_t(bandOf(slider))].push_back(slider);
    for (std::size_t p = 0; p < panels.size(); ++p) {
        std::sort(panels[p].numbers.begin(), panels[p].numbers.end(),
                  [](const QLabel* a, const QLabel* b) { return a->text().toInt() < b->text().toInt(); });
        std::sort(sliders[p].begin(), sliders[p].end(), [area](const QSlider* a, const QSlider* b) {
            return InArea(a, area).left() < InArea(b, area).left();
        });
        for (std::size_t i = 0; i + 1 < sliders[p].size(); i += 2)
            panels[p].pairs.emplace_back(sliders[p][i], sliders[p][i + 1]);
    }
    return panels;
}

} // namespace

// The form's 120 px were made for a smaller font: each path's name gets the width its font
// needs. Every IO point's number shows whole, clear of the name and of its neighbours, over its
// own two sliders, and every handle shows whole, no nearer a neighbouring point's than the point's
// own two are to each other. In the desktop's font and at 11 pt, with direct control and
// without, on the offscreen platform's square screen and on a laptop's.
TEST(CalibrationFontFit, PathNamesShowWholeAndTheNumbersAndHandlesStayApart)
{
    struct Mode {
        bool output;
        bool directControl;
    };
    for (int pointSize : {0, 11}) {
        for (const char* screenName : {"square", "laptop"}) {
            for (const Mode mode : {Mode{false, false}, Mode{false, true}, Mode{true, false}}) {
                const ScopedApplicationFont font(FontOfPointSize(pointSize));
                SCOPED_TRACE(testing::Message()
                             << (mode.output ? "output-card mode" : "input-card mode")
                             << (mode.directControl ? ", direct control" : "") << ", "
                             << QApplication::font().pointSize() << " pt, " << screenName << " screen");
                QScreen* screen = ScreenNamed(screenName);
                ASSERT_NE(nullptr, screen);
                CalibFakeBoard board;
                CalibWindowRig rig(mode.output);
                rig.Open(board.Roots(), {}, screen);
                CalibrationWidget* window = rig.window;
                ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
                // A user's folder rather than the test's long temporary home.
                window->findChild<QLineEdit*>(QStringLiteral("logDirectoryEdit"))
                    ->setText(QStringLiteral("/home/eng/Documents/Korvanel calibration logs"));
                if (mode.directControl)
                    window->findChild<QPushButton*>(QStringLiteral("directControlButton"))->click();
                // Readings that put the handles at different heights.
                const int paths = mode.output ? 2 : 4;
                for (int p = 0; p < paths; ++p)
                    for (int i = 0; i < 16; ++i) {
                        window->HandleNewCalibVal(p, i, 0, 300.0, 300.0 + (i % 7) - 2 + p);
                        window->HandleNewCalibVal(p, i, 1, 900.0, 900.0 + 1.5 * (i % 9) - 4);
                    }
                window->AddLogLine(QStringLiteral("Calibrating voltage measurement..."));
                SettleLayouts();

                QWidget* area = window->findChild<QWidget*>(QStringLiteral("discrepanciesWidget"));
                const std::vector<Panel> panels = Panels(area);
                ASSERT_EQ(unsigned(paths), panels.size());
                for (int p = 0; p < paths; ++p) {
                    const Panel& panel = panels[p];
                    SCOPED_TRACE(panel.name->text().toStdString());
                    const QFontMetrics metrics = panel.name->fontMetrics();
                    const int textWidth = metrics.horizontalAdvance(panel.name->text());
                    EXPECT_GE(panel.name->width(), textWidth);
                    EXPECT_GE(panel.name->width(), 120);
                    EXPECT_GE(panel.name->height(), metrics.height());
                    EXPECT_TRUE(area->rect().contains(panel.name->geometry()));

                    // Each point's two sliders, and the span they take.
                    std::vector<std::array<QRect, 2>> handles;
                    std::vector<std::pair<int, int>> spans;
                    for (int i = 0; i < 16; ++i) {
                        std::array<QRect, 2> pair;
                        for (int r = 0; r < 2; ++r) {
                            QSlider* slider = window->PathSlider(PathOf(panel), i, r);
                            ASSERT_NE(nullptr, slider);
                            EXPECT_TRUE(slider->isVisibleTo(area)) << "point " << i + 1;
                            EXPECT_TRUE(area->rect().contains(slider->geometry())) << "point " << i + 1;
                            pair[r] = SliderHandleIn(slider, area);
                            // Whole: within its slider, which is within the area.
                            EXPECT_TRUE(slider->geometry().contains(pair[r]))
                                << "point " << i + 1 << ": handle " << pair[r].x() << " + " << pair[r].width()
                                << ", slider " << slider->x() << " + " << slider->width();
                        }
                        handles.push_back(pair);
                        spans.emplace_back(window->PathSlider(PathOf(panel), i, 0)->geometry().left(),
                                           window->PathSlider(PathOf(panel), i, 1)->geometry().right());
                    }
                    int nearest = std::numeric_limits<int>::max();
                    for (int i = 0; i < 16; ++i) {
                        const int ownGap = handles[i][1].left() - handles[i][0].right() - 1;
                        EXPECT_GE(ownGap, 1) << "point " << i + 1;
                        if (i + 1 < 16) {
                            const int gap = handles[i + 1][0].left() - handles[i][1].right() - 1;
                            nearest = std::min(nearest, gap);
                            EXPECT_GE(gap, ownGap) << "points " << i + 1 << " and " << i + 2;
                        }
                    }

                    ASSERT_EQ(13u, panel.numbers.size());
                    const QLabel* previous = nullptr;
                    for (QLabel* number : panel.numbers) {
                        SCOPED_TRACE(number->text().toStdString());
                        const int point = number->text().toInt() - 1;
                        const int frames = 2 * number->frameWidth();
                        const int numberWidth = number->fontMetrics().horizontalAdvance(number->text());
                        EXPECT_TRUE(number->isVisibleTo(area));
                        EXPECT_GT(number->x(), panel.name->geometry().right());
                        EXPECT_GE(number->width(), numberWidth + frames);
                        EXPECT_GE(number->height(), number->fontMetrics().height());
                        EXPECT_TRUE(area->rect().contains(number->geometry()));
                        if (previous) {
                            EXPECT_GT(number->x(), previous->geometry().right());
                        }
                        previous = number;
                        // Over its own sliders and no other point's.
                        EXPECT_LE(number->x(), spans[point].second);
                        EXPECT_GE(number->geometry().right(), spans[point].first);
                        if (point + 1 < 16) {
                            EXPECT_LT(number->geometry().right(), spans[point + 1].first);
                        }
                        if (point > 0) {
                            EXPECT_GT(number->x(), spans[point - 1].second);
                        }
                    }
                    std::cout << "  " << QApplication::font().pointSize() << " pt " << screenName << " "
                              << panel.name->text().toStdString() << " text " << textWidth << " px, label "
                              << panel.name->width() << " px, area " << area->width()
                              << " px, nearest handles of neighbouring points " << nearest << " px\n";
                }
                for (const std::string& cut : CutTexts(window))
                    ADD_FAILURE() << cut;
                SaveShot(window,
                         QStringLiteral("calibration-window-%1%2-%3pt-%4")
                             .arg(mode.output ? QStringLiteral("output") : QStringLiteral("input"))
                             .arg(mode.directControl ? QStringLiteral("-direct") : QString())
                             .arg(QApplication::font().pointSize())
                             .arg(QLatin1String(screenName)));
            }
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
        const ScopedApplicationFont font(FontOfPointSize(pointSize));
        SCOPED_TRACE(testing::Message() << QApplication::font().pointSize() << " pt");
        auto dialog = std::make_unique<CalibrationLaunchDialog>(rig.inputWindow.get(), rig.inputWindow.get(), launcher);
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
        std::cout << "  " << QApplication::font().pointSize() << " pt: port field " << field->width()
                  << " px, text room " << room << " px, \"101\" " << metrics.horizontalAdvance(QStringLiteral("101"))
                  << " px + cursor " << cursor << ", dialog " << dialog->width() << " x " << dialog->height() << "\n";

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
// grows to hold the area within the screen. Without it, the window keeps the form's size where
// the screen has the room. On a screen too low for the whole area, the window fits the screen's
// height, the log pane keeps its minimum and the area scrolls. On the offscreen platform's square
// screen, on a laptop's panel less its task bar and on a low screen; run in the desktop's font,
// and again with fonts a quarter larger (the program's _large_font entry).
TEST(CalibrationFontFit, TheControlAreaShowsEveryTextWhole)
{
    const int pixels = QFontInfo(QApplication::font()).pixelSize();
    for (const char* screenName : {"square", "laptop-panel", "low"}) {
        QScreen* screen = ScreenNamed(screenName);
        ASSERT_NE(nullptr, screen);
        const QRect available = screen->availableGeometry();
        for (bool outputMode : {false, true}) {
            for (bool directControl : {false, true}) {
                if (outputMode && directControl)
                    continue; // output-card mode has no direct control
                SCOPED_TRACE(testing::Message() << (outputMode ? "output-card mode" : "input-card mode")
                                                << (directControl ? ", direct control" : "") << ", " << pixels
                                                << " px font, " << screenName << " screen");
                CalibFakeBoard board;
                CalibWindowRig rig(outputMode);
                CalibrationWidget* window = rig.OpenFilledAsAUserHasIt(board.Roots(), screen);
                ASSERT_NE(nullptr, window);
                if (directControl)
                    window->findChild<QPushButton*>(QStringLiteral("directControlButton"))->click();
                SettleLayouts();

                for (const std::string& cut : CutTexts(window))
                    ADD_FAILURE() << cut;
                auto* scroller = window->findChild<QScrollArea*>(QStringLiteral("controlsScrollArea"));
                auto* controls = window->findChild<QWidget*>(QStringLiteral("allControlsWidget"));
                auto* log = window->findChild<QWidget*>(QStringLiteral("logWidget"));
                // Within the screen's height; the square screen is narrower than the form.
                const QRect frame = window->frameGeometry();
                EXPECT_GE(frame.top(), available.top());
                EXPECT_LE(frame.bottom(), available.bottom());
                if (available.width() > 1024) {
                    EXPECT_GE(frame.left(), available.left());
                    EXPECT_LE(frame.right(), available.right());
                    EXPECT_FALSE(scroller->horizontalScrollBar()->isVisible());
                }
                EXPECT_GE(log->height(), log->minimumHeight());
                if (scroller->verticalScrollBar()->isVisible()) {
                    // Only when the screen is full: the window as high as it is, the log pane at
                    // its minimum, and the rest of the area within the scroll bar's reach.
                    EXPECT_EQ(available.height(), frame.height());
                    EXPECT_EQ(log->minimumHeight(), log->height());
                    EXPECT_EQ(controls->height() - scroller->viewport()->height(),
                              scroller->verticalScrollBar()->maximum());
                } else {
                    // The whole area in view (a scroll bar across where the screen is too narrow).
                    EXPECT_EQ(scroller->viewport()->height(), controls->height());
                    if (!directControl) {
                        EXPECT_EQ(700, window->height()); // the form's size holds it
                    }
                }
                if (available.height() < 700) {
                    EXPECT_TRUE(scroller->verticalScrollBar()->isVisible());
                }
                std::cout << "  " << pixels << " px " << screenName << " " << (outputMode ? "output" : "input")
                          << (directControl ? " direct" : "") << ": window " << window->width() << " x "
                          << window->height() << ", controls " << controls->height() << " in " << scroller->height()
                          << ", log " << log->height() << ", screen " << available.width() << " x "
                          << available.height() << "\n";
                SaveShot(window,
                         QStringLiteral("calibration-controls-%1%2-%3px-%4")
                             .arg(outputMode ? QStringLiteral("output") : QStringLiteral("input"))
                             .arg(directControl ? QStringLiteral("-direct") : QString())
                             .arg(pixels)
                             .arg(QLatin1String(screenName)));
            }
        }
    }
}

// Placed low on the screen, the window that grows for direct control is moved up so that it stays
// on the screen, its bottom edge above the screen's; placed in the bottom right corner, its right
// edge too where the screen is wider than the window. The desktop's font leaves the window its
// size, the log pane giving the group its room; at 11 pt and more the window grows. On a desktop's
// screen, where it grows by part of its room, and on a laptop's, on its panel less its task bar
// and on the square screen, where it grows as high as the screen.
TEST(CalibrationFontFit, TheWindowGrownLowOnTheScreenStaysOnIt)
{
    for (int pointSize : {11, 14}) {
        for (const char* screenName : {"desktop", "laptop", "laptop-panel", "square"}) {
            const ScopedApplicationFont font(FontOfPointSize(pointSize));
            QScreen* screen = ScreenNamed(screenName);
            ASSERT_NE(nullptr, screen);
            const QRect available = screen->availableGeometry();
            SCOPED_TRACE(testing::Message() << screenName << " screen, " << QApplication::font().pointSize() << " pt");
            CalibFakeBoard board;
            CalibWindowRig rig(false);
            CalibrationWidget* window = rig.OpenFilledAsAUserHasIt(board.Roots(), screen);
            ASSERT_NE(nullptr, window);
            SettleLayouts();
            const QRect before = window->frameGeometry();
            const bool fitsAcross = before.width() < available.width();
            // As low as the window goes whole, and as far right where it fits across.
            window->move(
                window->pos() +
                QPoint(fitsAcross ? available.right() - before.right() : 0, available.bottom() - before.bottom()));
            SettleLayouts();
            ASSERT_EQ(available.bottom(), window->frameGeometry().bottom());

            window->findChild<QPushButton*>(QStringLiteral("directControlButton"))->click();
            SettleLayouts();
            const QRect after = window->frameGeometry();
            SCOPED_TRACE(testing::Message() << before.width() << " x " << before.height() << " to " << after.width()
                                            << " x " << after.height() << " at " << after.x() << "," << after.y()
                                            << " on " << available.width() << " x " << available.height());
            ASSERT_GT(after.height(), before.height()) << "the window did not grow: nothing to move";
            EXPECT_GE(after.top(), available.top());
            EXPECT_LE(after.bottom(), available.bottom())
                << "bottom at " << after.bottom() << ", the screen's at " << available.bottom();
            if (fitsAcross && after.width() <= available.width()) {
                EXPECT_GE(after.left(), available.left());
                EXPECT_LE(after.right(), available.right());
            }
            for (const std::string& cut : CutTexts(window))
                ADD_FAILURE() << cut;
        }
    }
}

// In a font where the IO point numbers are wider than a point's two sliders, the panel's columns
// widen for them: every number shows whole, clear of the path's name and of the numbers beside it,
// over its own point's sliders and no other's. The window is wider than the square screen: the
// area is as narrow as it may be.
TEST(CalibrationFontFit, NumbersWiderThanTheirSlidersStayApart)
{
    QScreen* screen = ScreenNamed("square");
    ASSERT_NE(nullptr, screen);
    for (int pointSize : {24, 32}) {
        for (bool outputMode : {false, true}) {
            const ScopedApplicationFont font(FontOfPointSize(pointSize));
            SCOPED_TRACE(testing::Message() << (outputMode ? "output-card mode" : "input-card mode") << ", "
                                            << QApplication::font().pointSize() << " pt");
            CalibFakeBoard board;
            CalibWindowRig rig(outputMode);
            CalibrationWidget* window = rig.OpenFilledAsAUserHasIt(board.Roots(), screen);
            ASSERT_NE(nullptr, window);
            SettleLayouts();
            const QWidget* area = window->findChild<QWidget*>(QStringLiteral("discrepanciesWidget"));
            ASSERT_NE(nullptr, area);
            const std::vector<ShownPanel> panels = ShownPanels(area);
            ASSERT_EQ(outputMode ? 2u : 4u, panels.size());
            for (const ShownPanel& panel : panels) {
                SCOPED_TRACE(panel.name->text().toStdString());
                ASSERT_EQ(16u, panel.pairs.size());
                ASSERT_EQ(13u, panel.numbers.size());
                const auto span = [&](std::size_t point) {
                    return std::make_pair(InArea(panel.pairs[point].first, area).left(),
                                          InArea(panel.pairs[point].second, area).right());
                };
                const QLabel* widest = panel.numbers.back();
                const int widestNeeds =
                    widest->fontMetrics().horizontalAdvance(widest->text()) + 2 * widest->frameWidth();
                SCOPED_TRACE(testing::Message()
                             << "number 16 needs " << widestNeeds << " px, its sliders take "
                             << span(15).second - span(15).first + 1 << " px, area " << area->width() << " px");
                ASSERT_GT(widestNeeds, span(15).second - span(15).first + 1)
                    << "the numbers are no wider than a point's sliders here";
                const QRect name = InArea(panel.name, area);
                const QLabel* previous = nullptr;
                for (const QLabel* number : panel.numbers) {
                    SCOPED_TRACE(number->text().toStdString());
                    const std::size_t point = std::size_t(number->text().toInt() - 1);
                    const QRect at = InArea(number, area);
                    EXPECT_TRUE(number->isVisibleTo(window));
                    EXPECT_GE(number->width(),
                              number->fontMetrics().horizontalAdvance(number->text()) + 2 * number->frameWidth());
                    EXPECT_TRUE(area->rect().contains(at))
                        << at.left() << " to " << at.right() << " in " << area->width();
                    EXPECT_GT(at.left(), name.right());
                    if (previous) {
                        EXPECT_GT(at.left(), InArea(previous, area).right())
                            << "beside " << previous->text().toStdString();
                    }
                    previous = number;
                    EXPECT_LE(at.left(), span(point).second);
                    EXPECT_GE(at.right(), span(point).first);
                    if (point + 1 < 16) {
                        EXPECT_LT(at.right(), span(point + 1).first) << "over the next point's sliders";
                    }
                    EXPECT_GT(at.left(), span(point - 1).second) << "over the previous point's sliders";
                }
            }
            SaveShot(window,
                     QStringLiteral("calibration-numbers-%1-%2pt")
                         .arg(outputMode ? QStringLiteral("output") : QStringLiteral("input"))
                         .arg(QApplication::font().pointSize()));
        }
    }
}
