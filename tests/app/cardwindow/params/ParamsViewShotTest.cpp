/*
 * Saves screenshots of the parameters view for a person to look at: the table with a combo-box
 * editor open, the message shown for a card whose firmware is too old, and a whole card window on
 * its Control Setup tab. Each test skips itself when ShotsFolder is empty.
 */
#include "app/cardwindow/KorvanelCardWidget.h"
#include "tests/app/support/CardWindowTestSupport.h"
#include "tests/app/support/ParamsViewTestSupport.h"
#include "tests/support/ShotsFolder.h"

#include <QComboBox>
#include <QTabWidget>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace {

// Pictures for looking at the view; they run only when KORVANEL_SHOTS_DIR names a folder.
TEST(ParamsViewShots, ControlSetupWithAComboBoxOpen)
{
    if (ShotsFolder().isEmpty())
        GTEST_SKIP() << "KORVANEL_SHOTS_DIR not set";
    ParamsView view;
    ASSERT_TRUE(view.ShowAndLoad());
    ParamsTableView* table = view.Table();
    const QModelIndex mode = view.Model()->index(0, 1);
    table->setCurrentIndex(mode);
    table->edit(mode);
    ASSERT_NE(nullptr, qobject_cast<QComboBox*>(table->indexWidget(mode)));
    // Events run for 100 ms so that the opened editor is painted before the grab.
    QTest::qWait(100);
    EXPECT_TRUE(SaveShot(&view.Widget(), QStringLiteral("params.png")));
}

TEST(ParamsViewShots, FirmwareTooOld)
{
    if (ShotsFolder().isEmpty())
        GTEST_SKIP() << "KORVANEL_SHOTS_DIR not set";
    // A firmware level of 4 is the one the widget tests expect to end in "firmware too old".
    ParamsView view(std::make_unique<ParamsCard>(ParamsCard::DefaultParams(), ParamsCard::DefaultValues(), 4));
    view.Widget().show();
    // The table never loads here, so the test waits for the label's text instead of calling
    // ShowAndLoad.
    ASSERT_TRUE(QTest::qWaitFor([&]() { return view.LoadingLabel()->text() == "firmware too old"; }, 5000));
    EXPECT_TRUE(SaveShot(&view.Widget(), QStringLiteral("params-too-old.png")));
}

TEST(ParamsViewShots, CardWindowOnControlSetup)
{
    if (ShotsFolder().isEmpty())
        GTEST_SKIP() << "KORVANEL_SHOTS_DIR not set";
    ParamsCard card;
    ModbusMasterDatalink modbus(&card);
    KorvanelCardWidget window(&modbus, nullptr);
    window.resize(837, 448);
    window.show();
    window.UpdateFromSnapshot(MakeSnapshot(3));
    // Tab index 1 is Control Setup.
    window.findChild<QTabWidget*>("tabWidget")->setCurrentIndex(1);
    auto* table = window.findChild<ParamsTableView*>("paramsTableView");
    // Waits until the model exists and its first value cell holds data.
    ASSERT_TRUE(QTest::qWaitFor(
        [&]() { return table->model() && table->model()->data(table->model()->index(0, 1)).isValid(); }, 5000));
    QTest::qWait(100);
    EXPECT_TRUE(SaveShot(&window, QStringLiteral("params-card-window.png")));
}

} // namespace
