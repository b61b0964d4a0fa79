/*
 * Checks when the card window's parameters view reads parameter definitions from the card. A
 * type-four snapshot gives a window whose parameters widget stays hidden and which sends no
 * definition requests, even with the parameters tab current. A type-three snapshot gives a window
 * that sends none on its first tab. It sends them only once the second tab is made current, and
 * the status label then reports them loaded.
 */
#include "app/KorvanelCardWidget.h"
#include "card/HlwCommands.h"
#include "card/sim/BEXOCardSimulator.h"
#include "tests/app/CardWindowTestSupport.h"
#include "tests/app/ParamsViewTestSupport.h"
#include "tests/support/RecordingByteLink.h"

#include <QTabWidget>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace {

// Counts only the recorded frames for parameter definitions and enumeration definitions, so the
// window's other traffic on the link leaves the counts unchanged.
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
    // Gives any load started by the tab change time to send frames, so that a count of zero means
    // none was started.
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
    // Before the tab changes, the window on its first tab must not have asked for any parameters.
    QTest::qWait(300);
    EXPECT_EQ(0u, ParameterCommands(link));

    tabs->setCurrentIndex(1);
    auto* params = window.findChild<CardParamsWidget*>("cardParamsWidget");
    // The value cell in row 0, column 1 becoming valid marks the end of the load, with up to 5000
    // ms allowed.
    ASSERT_TRUE(QTest::qWaitFor([&]() {
        auto* table = params->findChild<ParamsTableView*>("paramsTableView");
        return table->model() && table->model()->data(table->model()->index(0, 1)).isValid();
    }, 5000));
    EXPECT_EQ(19u, ParameterCommands(link)); // 11 definitions, 8 label requests
    EXPECT_EQ("Parameters loaded.", params->findChild<QLabel*>("loadingStatusLabel")->text());
}

} // namespace
