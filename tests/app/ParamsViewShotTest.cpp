/*
 * Saves pictures of the parameters view in three states: its table with a combo box editor open, a
 * card reported as "firmware too old", and the whole card window on its parameters tab. Each test
 * builds its own card and view. It waits for the state it shows, then grabs the widget into a file
 * under the shot directory. When that directory is not given, every test skips.
 */
#include "tests/app/ParamsViewTestSupport.h"

#include "app/KorvanelCardWidget.h"
#include "tests/app/CardWindowTestSupport.h"

#include <QComboBox>
#include <QDir>
#include <QPixmap>
#include <QTabWidget>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace {

// Pictures for looking at the view: written only when KORVANEL_SHOT_DIR names a directory.
QString ShotPath(const char* name)
{
    // An empty result means no directory was given, and each caller skips on it.
    const QString dir = qEnvironmentVariable("KORVANEL_SHOT_DIR");
    return dir.isEmpty() ? QString() : QDir(dir).filePath(QString::fromLatin1(name));
}

TEST(ParamsViewShot, ControlSetupWithAComboBoxOpen)
{
    const QString path = ShotPath("params.png");
    if (path.isEmpty())
        GTEST_SKIP() << "KORVANEL_SHOT_DIR not set";
    ParamsView view;
    ASSERT_TRUE(view.ShowAndLoad());
    ParamsTableView* table = view.Table();
    const QModelIndex mode = view.Model()->index(0, 1);
    table->setCurrentIndex(mode);
    // The editor for row 0, column 1 must be a combo box, so the picture shows its choices.
    table->edit(mode);
    ASSERT_NE(nullptr, qobject_cast<QComboBox*>(table->indexWidget(mode)));
    QTest::qWait(100);
    EXPECT_TRUE(view.Widget().grab().save(path));
}

TEST(ParamsViewShot, FirmwareTooOld)
{
    const QString path = ShotPath("params-too-old.png");
    if (path.isEmpty())
        GTEST_SKIP() << "KORVANEL_SHOT_DIR not set";
    // The view should settle on the "firmware too old" status with this card, and the wait below
    // checks for that text before grabbing.
    ParamsView view(std::make_unique<ParamsCard>(ParamsCard::DefaultParams(), ParamsCard::DefaultValues(), 4));
    view.Widget().show();
    ASSERT_TRUE(QTest::qWaitFor([&]() { return view.LoadingLabel()->text() == "firmware too old"; }, 5000));
    EXPECT_TRUE(view.Widget().grab().save(path));
}

TEST(ParamsViewShot, CardWindowOnControlSetup)
{
    const QString path = ShotPath("params-card-window.png");
    if (path.isEmpty())
        GTEST_SKIP() << "KORVANEL_SHOT_DIR not set";
    ParamsCard card;
    ModbusMasterDatalink modbus(&card);
    KorvanelCardWidget window(&modbus, nullptr);
    window.resize(837, 448);
    window.show();
    window.UpdateFromSnapshot(MakeSnapshot(3));
    window.findChild<QTabWidget*>("tabWidget")->setCurrentIndex(1);
    auto* table = window.findChild<ParamsTableView*>("paramsTableView");
    ASSERT_TRUE(QTest::qWaitFor([&]() { return table->model() && table->model()->data(table->model()->index(0, 1)).isValid(); }, 5000));
    // The short wait processes pending events, so the grab shows the loaded table fully painted.
    QTest::qWait(100);
    EXPECT_TRUE(window.grab().save(path));
}

} // namespace
