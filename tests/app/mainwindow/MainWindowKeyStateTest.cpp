#include "app/core/KeyStateTracker.h"
#include "tests/app/support/MainWindowTestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

class KeyStateTrackerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearSettings();
        KeyStateTracker::Instance().ReleaseAll();
    }
    void TearDown() override { KeyStateTracker::Instance().ReleaseAll(); }
    FakeSerialTree tree;
};

// One press reaches the window, the focused widget and its parents; one release ends it.
TEST_F(KeyStateTrackerTest, FollowsPressesAndReleasesThroughTheWindow)
{
    TestMainWindow window(tree.Roots());
    ShowAndActivate(window);
    const IKeyState& keys = CurrentKeyState();

    // QTest presses and releases the keys of a modifier flag itself: Shift goes on its own here.
    QTest::keyPress(window.windowHandle(), Qt::Key_Shift);
    QTest::keyPress(window.windowHandle(), Qt::Key_R);
    EXPECT_TRUE(keys.IsKeyDown(Qt::Key_Shift));
    EXPECT_TRUE(keys.IsKeyDown(Qt::Key_R));
    EXPECT_FALSE(keys.IsKeyDown(Qt::Key_T));

    QTest::keyRelease(window.windowHandle(), Qt::Key_R);
    EXPECT_FALSE(keys.IsKeyDown(Qt::Key_R));
    EXPECT_TRUE(keys.IsKeyDown(Qt::Key_Shift));
    QTest::keyRelease(window.windowHandle(), Qt::Key_Shift);
    EXPECT_FALSE(keys.IsKeyDown(Qt::Key_Shift));
}

// An auto-repeat is no new press, and its release ends nothing.
TEST_F(KeyStateTrackerTest, IgnoresAutoRepeats)
{
    TestMainWindow window(tree.Roots());
    ShowAndActivate(window);
    const IKeyState& keys = CurrentKeyState();
    QKeyEvent repeatPress(QEvent::KeyPress, Qt::Key_T, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(&window, &repeatPress);
    EXPECT_FALSE(keys.IsKeyDown(Qt::Key_T));

    QTest::keyPress(window.windowHandle(), Qt::Key_T);
    QKeyEvent repeatRelease(QEvent::KeyRelease, Qt::Key_T, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(&window, &repeatRelease);
    EXPECT_TRUE(keys.IsKeyDown(Qt::Key_T));
    QTest::keyRelease(window.windowHandle(), Qt::Key_T);
    EXPECT_FALSE(keys.IsKeyDown(Qt::Key_T));
}

// Releases made while another application has the focus never arrive: forget every key.
TEST_F(KeyStateTrackerTest, ForgetsEverythingWhenTheApplicationLosesFocus)
{
    TestMainWindow window(tree.Roots());
    ShowAndActivate(window);
    QTest::keyPress(window.windowHandle(), Qt::Key_Shift);
    QTest::keyPress(window.windowHandle(), Qt::Key_R);
    QEvent deactivate(QEvent::ApplicationDeactivate);
    QApplication::sendEvent(qApp, &deactivate);
    EXPECT_FALSE(CurrentKeyState().IsKeyDown(Qt::Key_Shift));
    EXPECT_FALSE(CurrentKeyState().IsKeyDown(Qt::Key_R));
}

} // namespace
