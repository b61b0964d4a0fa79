#include "calibration/gui/PathSliderPanel.h"

#include "tests/app/support/CutTexts.h"
#include "tests/calibration/gui/CalibWindowRig.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <array>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int Points = PathSliderPanel::NumPoints;

// The panel in a window of its own, as the calibration window holds it: in a layout.
struct PanelHost {
    explicit PanelHost(int paths, const QFont& font)
    {
        window->setFont(font);
        auto* layout = new QHBoxLayout(window.get());
        layout->setContentsMargins(4, 4, 4, 4);
        panel = new PathSliderPanel(window.get());
        layout->addWidget(panel);
        panel->CreatePaths(paths);
    }

    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    PathSliderPanel* panel = nullptr;
};

// A path's name and its points' numbers by point, from the labels on the name's row.
struct Band {
    QLabel* name = nullptr;
    std::map<int, QLabel*> numbers;
};

std::vector<Band> Bands(const PathSliderPanel& panel)
{
    std::vector<Band> bands;
    const QList<QLabel*> labels = panel.findChildren<QLabel*>();
    for (QLabel* label : labels)
        if (label->text().endsWith(QLatin1Char(':')))
            bands.push_back({label, {}});
    std::sort(bands.begin(), bands.end(), [](const Band& a, const Band& b) { return a.name->y() < b.name->y(); });
    for (QLabel* label : labels) {
        bool isNumber = false;
        const int number = label->text().toInt(&isNumber);
        for (Band& band : bands)
            if (isNumber && label->y() == band.name->y())
                band.numbers[number - 1] = label;
    }
    return bands;
}

// Everything the panel shows at its present size: the names and numbers whole, each number over
// its own pair and clear of its neighbours, every handle whole and no nearer a neighbouring
// point's than the point's own two are to each other.
void ExpectBandsWholeAndApart(const PathSliderPanel& panel, int paths)
{
    const std::vector<Band> bands = Bands(panel);
    ASSERT_EQ(unsigned(paths), bands.size());
    for (int p = 0; p < paths; ++p) {
        const Band& band = bands[p];
        SCOPED_TRACE(band.name->text().toStdString());
        EXPECT_GE(band.name->width(), band.name->fontMetrics().horizontalAdvance(band.name->text()));
        EXPECT_GE(band.name->height(), band.name->fontMetrics().height());
        EXPECT_TRUE(panel.rect().contains(band.name->geometry()));

        std::vector<std::pair<int, int>> spans;
        std::vector<std::array<QRect, 2>> handles;
        for (int i = 0; i < Points; ++i) {
            std::array<QRect, 2> pair;
            for (int r = 0; r < 2; ++r) {
                const QSlider* slider = panel.Slider(p, i, r);
                ASSERT_NE(nullptr, slider);
                EXPECT_TRUE(panel.rect().contains(slider->geometry())) << "point " << i + 1;
                pair[r] = SliderHandleIn(slider, &panel);
                EXPECT_TRUE(slider->geometry().contains(pair[r])) << "point " << i + 1 << " reference " << r;
            }
            handles.push_back(pair);
            spans.emplace_back(panel.Slider(p, i, 0)->geometry().left(), panel.Slider(p, i, 1)->geometry().right());
        }
        for (int i = 0; i < Points; ++i) {
            const int ownGap = handles[i][1].left() - handles[i][0].right() - 1;
            EXPECT_GE(ownGap, 1) << "point " << i + 1;
            if (i + 1 < Points) {
                EXPECT_GE(handles[i + 1][0].left() - handles[i][1].right() - 1, ownGap)
                    << "points " << i + 1 << " and " << i + 2;
            }
        }

        ASSERT_EQ(13u, band.numbers.size());
        const QLabel* previous = nullptr;
        for (const auto& [point, number] : band.numbers) {
            SCOPED_TRACE("number " + number->text().toStdString());
            EXPECT_TRUE(number->isVisibleTo(&panel));
            EXPECT_GE(number->width(),
                      number->fontMetrics().horizontalAdvance(number->text()) + 2 * number->frameWidth());
            EXPECT_GE(number->height(), number->fontMetrics().height());
            EXPECT_TRUE(panel.rect().contains(number->geometry()));
            EXPECT_GT(number->x(), band.name->geometry().right());
            if (previous) {
                EXPECT_GT(number->x(), previous->geometry().right());
            }
            previous = number;
            EXPECT_LE(number->x(), spans[point].second);
            EXPECT_GE(number->geometry().right(), spans[point].first);
            if (point + 1 < Points) {
                EXPECT_LT(number->geometry().right(), spans[point + 1].first);
            }
            EXPECT_GT(number->x(), spans[point - 1].second);
        }
    }
}

QFont FontOfSize(int pointSize, bool bold)
{
    QFont font = QApplication::font();
    font.setPointSize(pointSize);
    font.setBold(bold);
    return font;
}

} // namespace

// At its minimum size hint the panel shows all it holds whole and apart: in the desktop's font, at
// 11 pt, at 24 pt bold, and with numbers in a font so much wider than the names' that they, not
// the names, set the columns' width.
TEST(PathSliderPanel, AtItsMinimumSizeEveryNumberAndHandleShowsWholeAndApart)
{
    struct Case {
        const char* name;
        int pointSize; // 0: the desktop's
        int numbersPointSize; // 0: the panel's; bold
        bool numbersWiderThanPair;
    };
    const Case cases[] = {{"desktop", 0, 0, false},
                          {"11 pt", 11, 0, false},
                          {"24 pt bold", 24, 24, true},
                          {"numbers in 24 pt bold", 0, 24, true}};
    for (const Case& c : cases)
        for (int paths : {4, 2}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(paths) + " paths");
            QFont font = QApplication::font();
            if (c.pointSize > 0)
                font = FontOfSize(c.pointSize, c.pointSize == c.numbersPointSize);
            PanelHost host(paths, font);
            PathSliderPanel* panel = host.panel;
            if (c.numbersPointSize > 0)
                for (const Band& band : Bands(*panel))
                    for (const auto& [point, number] : band.numbers)
                        number->setFont(FontOfSize(c.numbersPointSize, true));
            const QSize least = panel->minimumSizeHint();
            ASSERT_TRUE(least.isValid());
            EXPECT_GE(panel->sizeHint().width(), least.width());
            EXPECT_GE(panel->sizeHint().height(), least.height());
            host.window->resize(host.window->minimumSizeHint());
            host.window->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(host.window.get()));
            SettleLayouts();
            ASSERT_EQ(least, panel->size());

            const QLabel* widest = Bands(*panel).at(0).numbers.at(Points - 1);
            const int pairWidth = panel->Slider(0, 0, 1)->geometry().right() - panel->Slider(0, 0, 0)->x() + 1;
            ASSERT_EQ(c.numbersWiderThanPair, widest->minimumSizeHint().width() > pairWidth)
                << "number " << widest->minimumSizeHint().width() << " px, pair " << pairWidth << " px";
            ExpectBandsWholeAndApart(*panel, paths);
        }
}

// A larger font where the panel keeps its size: the bands follow the labels' new sizes, and the
// enclosing layout learns the panel's new least size.
TEST(PathSliderPanel, ANewFontIsFollowedAtTheSameSize)
{
    PanelHost host(4, QApplication::font());
    host.window->setFixedSize(2000, 1200);
    host.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host.window.get()));
    SettleLayouts();
    const QSize size = host.panel->size();
    const QSize before = host.panel->minimumSizeHint();

    host.window->setFont(FontOfSize(16, true));
    SettleLayouts();
    ASSERT_EQ(size, host.panel->size());
    ASSERT_LE(host.panel->minimumSizeHint().width(), size.width());
    EXPECT_GT(host.panel->minimumSizeHint().width(), before.width());
    EXPECT_GT(host.panel->minimumSizeHint().height(), before.height());
    const QMargins margins = host.window->layout()->contentsMargins();
    EXPECT_EQ(host.panel->minimumSizeHint().width() + margins.left() + margins.right(),
              host.window->layout()->minimumSize().width());
    ExpectBandsWholeAndApart(*host.panel, 4);
}
