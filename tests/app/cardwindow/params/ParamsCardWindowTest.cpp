#include "app/cardwindow/KorvanelCardWidget.h"
#include "card/HlwCommands.h"
#include "card/sim/BEXOCardSimulator.h"
#include "tests/app/support/CardWindowTestSupport.h"
#include "tests/app/support/CutTexts.h"
#include "tests/app/support/ParamsViewTestSupport.h"
#include "tests/support/RecordingByteLink.h"
#include "tests/support/ShotsFolder.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QTabBar>
#include <QTabWidget>
#include <QtTest/QTest>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>

namespace {

std::size_t ParameterCommands(const RecordingByteLink& link)
{
    std::size_t count = 0;
    for (const RecordingByteLink::Bytes& frame : link.Frames()) {
        const int command = FrameHlwCommand(frame);
        if (command == HLW_GET_PARAMETER_DEFN || command == HLW_GET_PARAMETER_ENUM_DEFN)
            ++count;
    }
    return count;
}

TEST(ParamsInCardWindow, ATypeFourCardWindowNeverReadsParameters)
{
    SimulatedCardRig rig;
    KorvanelCardWidget window(&rig.modbus, nullptr);
    window.resize(837, 448);
    window.show();
    window.UpdateFromSnapshot(MakeSnapshot(4));
    // Even with the parameters tab made current, the tab widget itself is never shown.
    auto* tabs = window.findChild<QTabWidget*>("tabWidget");
    ASSERT_NE(nullptr, tabs);
    tabs->setCurrentIndex(1);
    QTest::qWait(700);
    EXPECT_EQ(0u, ParameterCommands(rig.link));
    EXPECT_FALSE(window.findChild<CardParamsWidget*>("cardParamsWidget")->isVisible());
}

TEST(ParamsInCardWindow, ATypeThreeCardReadsParametersWhenControlSetupIsFirstShown)
{
    ParamsCard card;
    RecordingByteLink link(card);
    ModbusMasterDatalink modbus(&link);
    KorvanelCardWidget window(&modbus, nullptr);
    window.resize(837, 448);
    window.show();
    window.UpdateFromSnapshot(MakeSnapshot(3));
    auto* tabs = window.findChild<QTabWidget*>("tabWidget");
    ASSERT_NE(nullptr, tabs);
    EXPECT_EQ(0, tabs->currentIndex());
    QTest::qWait(300);
    EXPECT_EQ(0u, ParameterCommands(link));

    tabs->setCurrentIndex(1);
    auto* params = window.findChild<CardParamsWidget*>("cardParamsWidget");
    ASSERT_TRUE(QTest::qWaitFor(
        [&]() {
            auto* table = params->findChild<ParamsTableView*>("paramsTableView");
            return table->model() && table->model()->data(table->model()->index(0, 1)).isValid();
        },
        5000));
    EXPECT_EQ(19u, ParameterCommands(link)); // 11 definitions, 8 label requests
    EXPECT_EQ("Parameters loaded.", params->findChild<QLabel*>("loadingStatusLabel")->text());
}

// A click on a tab where a user clicks it, through the window, so that a modal box would stop it.
void ClickTab(QWidget* window, QTabWidget* tabs, int index)
{
    QTabBar* bar = tabs->tabBar();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      bar->mapTo(window, bar->tabRect(index).center()));
}

// A card that refuses every value read: one box, then the window stays the user's while the
// reads go on failing: its tabs switch, and it closes.
TEST(ParamsInCardWindow, ACardRefusingEveryReadLeavesTheWindowUsable)
{
    ParamsCard card;
    ModbusMasterDatalink modbus(&card);
    KorvanelCardWidget window(&modbus, nullptr);
    window.resize(837, 448);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.UpdateFromSnapshot(MakeSnapshot(3));
    auto* tabs = window.findChild<QTabWidget*>("tabWidget");
    ClickTab(&window, tabs, 1);
    ASSERT_EQ(1, tabs->currentIndex());
    auto* table = window.findChild<ParamsTableView*>("paramsTableView");
    ASSERT_TRUE(QTest::qWaitFor(
        [&]() { return table->model() && table->model()->data(table->model()->index(0, 1)).isValid(); }, 5000));

    MessageBoxRecorder boxes;
    card.SetExceptionCode(1);
    ASSERT_TRUE(QTest::qWaitFor([&]() { return boxes.boxes.size() == 1; }, 5000));
    ASSERT_TRUE(WaitForValueReadsStarted(card, ValueReadsStarted(card) + 6));
    EXPECT_EQ(1u, boxes.boxes.size());
    EXPECT_EQ(nullptr, QApplication::activeModalWidget());

    ClickTab(&window, tabs, 0);
    EXPECT_EQ(0, tabs->currentIndex());
    ClickTab(&window, tabs, 1);
    EXPECT_EQ(1, tabs->currentIndex());
    // Shown again, it reads again, and the same error still shows no box.
    ASSERT_TRUE(WaitForValueReadsStarted(card, ValueReadsStarted(card) + 3));
    EXPECT_EQ(1u, boxes.boxes.size());
    EXPECT_TRUE(window.close());
    EXPECT_FALSE(window.isVisible());
}

struct LoadingFailure {
    const char* name;
    unsigned char exceptionCode; // 0: a card whose enumerated parameter has no labels
    const char* text;
};

void PrintTo(const LoadingFailure& f, std::ostream* out)
{
    *out << f.name;
}

class ControlSetupErrorBox : public testing::TestWithParam<LoadingFailure> {};

// The box on the Control Setup tab holds the error that ended the loading of the definitions,
// whole and clear of its frame: it wraps a long text and grows to hold it, never below its 231 x 51.
TEST_P(ControlSetupErrorBox, ShowsTheErrorWhole)
{
    std::unique_ptr<ParamsCard> card;
    if (GetParam().exceptionCode != 0) {
        card = std::make_unique<ParamsCard>();
        card->SetExceptionCode(GetParam().exceptionCode);
    } else {
        CardParameter param;
        param.name = "Mode";
        param.address = 1000;
        param.flags = CardParameter::Enumerated;
        card = std::make_unique<ParamsCard>(CardParamsVec{param}, std::vector<std::uint16_t>{0});
    }
    ModbusMasterDatalink modbus(card.get());
    KorvanelCardWidget window(&modbus, nullptr);
    window.resize(837, 448);
    window.show();
    window.UpdateFromSnapshot(MakeSnapshot(3));
    window.findChild<QTabWidget*>("tabWidget")->setCurrentIndex(1);
    auto* box = window.findChild<QLabel*>("loadingStatusLabel");
    ASSERT_TRUE(QTest::qWaitFor([&]() { return box->text() == GetParam().text; }, 5000)) << box->text().toStdString();

    // Any text it is given, also one longer than a line of the window.
    const QString longest = (QString::fromLatin1(GetParam().text) + QLatin1Char(' ')).repeated(4).trimmed();
    for (const QString& text : {QString::fromLatin1(GetParam().text), longest}) {
        box->setText(text);
        SettleLayouts();
        for (const std::string& cut : CutTexts(&window))
            ADD_FAILURE() << cut;
        EXPECT_GE(box->width(), 231);
        EXPECT_GE(box->height(), 51);
        // Every line keeps clear of the frame on both sides, as it does at 9 pt.
        const QRect inside = box->contentsRect();
        const QFontMetrics metrics = box->fontMetrics();
        const QRect drawn = metrics.boundingRect(inside.adjusted(box->margin(), 0, -box->margin(), 0),
                                                 int(box->alignment()) | Qt::TextWordWrap, text);
        const int clearance = metrics.height() / 4;
        EXPECT_GE(drawn.left() - inside.left(), clearance) << "left of \"" << text.toStdString() << "\"";
        EXPECT_GE(inside.right() - drawn.right(), clearance) << "right of \"" << text.toStdString() << "\"";
        const int pixels = QFontInfo(box->font()).pixelSize();
        std::cout << "  " << pixels << " px \"" << text.left(40).toStdString() << "\": box " << box->width() << " x "
                  << box->height() << "\n";
        EXPECT_TRUE(SaveShot(&window,
                             QStringLiteral("control-setup-error-%1%2-%3px.png")
                                 .arg(QLatin1String(GetParam().name))
                                 .arg(text == longest ? QStringLiteral("-long") : QString())
                                 .arg(pixels)));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Errors, ControlSetupErrorBox,
    testing::Values(LoadingFailure{"IllegalFunction", 1, "node returned an error: illegal function"},
                    LoadingFailure{"IllegalAddress", 2, "node returned an error: illegal data address"},
                    LoadingFailure{"InvalidValue", 3, "node returned an error: the value requested is not valid"},
                    LoadingFailure{"UnknownCode", 11, "node returned an error: unknown Modbus error"},
                    LoadingFailure{"EnumWithoutLabels", 0,
                                   "an enum type parameter doesn't have any allowed enum values"}),
    [](const testing::TestParamInfo<LoadingFailure>& info) { return info.param.name; });

} // namespace
