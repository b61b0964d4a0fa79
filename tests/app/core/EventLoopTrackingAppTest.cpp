/*
 * Tests when EventLoopTrackingApp::CallSlotWhenSafe runs a requested slot call. A call asked for
 * from a handler at the outer dispatch level should run at once. A call asked for inside a modal
 * dialog's loop should be held until the handler that opened the dialog returns. A call from a
 * worker thread should run on the GUI thread, and a call whose target was destroyed first should
 * be dropped. Each test records events into one shared Log through CallRecorder and compares the
 * whole sequence, and FatalPathTest reruns this binary as a child process and inspects its
 * standard output.
 */
#include "app/core/EventLoopTrackingApp.h"

#include "app/core/TopLevelErrorHandler.h"
#include "tests/app/support/CallRecorder.h"
#include "tests/app/support/FatalChild.h"

#include <QDialog>
#include <QKeyEvent>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Upper bound for every qWaitFor below, so a call that never arrives fails its check after five
// seconds instead of hanging the run.
constexpr int WaitLimitMs = 5000;

using Log = std::vector<std::string>;

// A widget whose key handler runs a given function.
class KeyHandlerWidget : public QWidget {
public:
    // Left empty by default, in which case key presses are simply swallowed.
    std::function<void()> onKey;

protected:
    void keyPressEvent(QKeyEvent*) override
    {
        if (onKey)
            onKey();
    }
};

// A top-level window with one button and one key-handling widget; input reaches them through
// the window object, as real input does.
class InputWindow {
public:
    InputWindow()
    {
        auto* layout = new QVBoxLayout(&window);
        button = new QPushButton("Edit", &window);
        keys = new KeyHandlerWidget;
        keys->setFocusPolicy(Qt::StrongFocus);
        keys->setMinimumSize(40, 20);
        layout->addWidget(button);
        layout->addWidget(keys);
        window.show();
        // ClickButton and PressKey send to windowHandle(), so the window has to be shown and
        // exposed before any input is synthesised.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Focus goes to the key widget so PressKey reaches its keyPressEvent and not the button.
        keys->setFocus();
    }

    void ClickButton()
    {
        // The button centre is mapped into window coordinates because the click is aimed at the
        // top-level window, which routes it to the button as real input would.
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                          button->mapTo(&window, button->rect().center()));
    }
    void PressKey() { QTest::keyClick(window.windowHandle(), Qt::Key_A); }

    QWidget window;
    QPushButton* button;
    KeyHandlerWidget* keys;
};

// Clicks through the window a button whose handler runs a modal dialog; `whileOpen` runs from
// the dialog's own loop, and the dialog is closed after it.
void UnderModalFromClick(Log& log, const std::function<void(QDialog&)>& whileOpen)
{
    InputWindow input;
    // The lambda captures input and log by reference, which relies on the click being handled
    // before this function returns.
    QObject::connect(input.button, &QPushButton::clicked, [&]() {
        QDialog dialog(&input.window);
        // A zero-delay timer parented to the dialog fires only once exec() has started its loop,
        // so whileOpen runs inside the dialog's nested loop.
        QTimer::singleShot(0, &dialog, [&]() {
            whileOpen(dialog);
            // Accept is queued rather than called, so events already posted by whileOpen are
            // dispatched in the dialog's loop before it closes.
            QMetaObject::invokeMethod(&dialog, "accept", Qt::QueuedConnection);
        });
        dialog.exec();
        // These two entries mark the point the held calls must come after.
        log.push_back("dialog closed");
        log.push_back("handler returns");
    });
    input.ClickButton();
}

class EventLoopTrackingAppTest : public testing::Test {
protected:
    // Asks for target's Record slot with n, which the expectations show being logged as "call n".
    void Ask(CallRecorder& target, int n)
    {
        EventLoopTrackingApp::CallSlotWhenSafe(QtSlotCallPackage(&target, "Record", Q_ARG(int, n)));
    }

    Log log;
    CallRecorder recorder{log, "call"};
};

TEST_F(EventLoopTrackingAppTest, CallsAskedForAtTheOuterLevelsRunAtOnce)
{
    struct Case {
        const char* name;
        std::function<void(const std::function<void()>& handler)> deliver;
    };
    // Each case runs the same handler from a different dispatch level, and every one expects the
    // call to run synchronously inside Ask.
    const Case cases[] = {
        {"outside any dispatch", [](const std::function<void()>& h) { h(); }},
        {"timer handler",
         [](const std::function<void()>& h) {
             bool done = false;
             QTimer::singleShot(0, [&]() {
                 h();
                 done = true;
             });
             EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, WaitLimitMs));
         }},
        {"queued call",
         [](const std::function<void()>& h) {
             bool done = false;
             QObject context;
             QMetaObject::invokeMethod(
                 &context,
                 [&]() {
                     h();
                     done = true;
                 },
                 Qt::QueuedConnection);
             EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, WaitLimitMs));
         }},
        {"click handler",
         [](const std::function<void()>& h) {
             InputWindow input;
             QObject::connect(input.button, &QPushButton::clicked, h);
             input.ClickButton();
         }},
        {"key handler",
         [](const std::function<void()>& h) {
             InputWindow input;
             input.keys->onKey = h;
             input.PressKey();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        c.deliver([&]() {
            Ask(recorder, 1);
            log.push_back("asked");
        });
        // "call 1" before "asked" shows the call ran before Ask returned.
        EXPECT_EQ(log, (Log{"call 1", "asked"}));
    }
}

TEST_F(EventLoopTrackingAppTest, CallsAskedForUnderAModalDialogRunInOrderAfterItsHandler)
{
    // Three requests reach the modal loop by three routes: a timer, a click through the dialog's
    // window and a queued call.
    UnderModalFromClick(log, [&](QDialog& dialog) {
        Ask(recorder, 1); // timer handler in the dialog's loop

        // A click handler in the dialog, through the dialog's own window.
        auto* inner = new QPushButton("Inner", &dialog);
        inner->setGeometry(5, 5, 60, 20);
        inner->show();
        QObject::connect(inner, &QPushButton::clicked, [&]() { Ask(recorder, 2); });
        QTest::mouseClick(dialog.windowHandle(), Qt::LeftButton, Qt::NoModifier, inner->geometry().center());

        // A queued call in the dialog's loop.
        QMetaObject::invokeMethod(
            &dialog, [&]() { Ask(recorder, 3); }, Qt::QueuedConnection);
        log.push_back("asked");
    });
    // None of the three ran while the dialog was open, and all ran in request order only after the
    // click handler returned.
    EXPECT_EQ(log, (Log{"asked", "dialog closed", "handler returns", "call 1", "call 2", "call 3"}));
    // The recorder notes if any call executed away from the GUI thread.
    EXPECT_FALSE(recorder.ranOffGuiThread);
}

TEST_F(EventLoopTrackingAppTest, HeldCallsOfADestroyedTargetNeverRun)
{
    struct Case {
        const char* name;
        std::function<void(CallRecorder* doomed)> whileOpen;
        Log expected;
    };
    // The first case deletes the target between asking and release. In the second, the first held
    // call runs Retire on the target itself.
    const Case cases[] = {
        {"destroyed while held",
         [this](CallRecorder* doomed) {
             Ask(*doomed, 1);
             Ask(recorder, 2);
             delete doomed;
         },
         Log{"dialog closed", "handler returns", "call 2"}},
        {"first held call destroys its own target",
         [this](CallRecorder* doomed) {
             // Retire is asked first so it is released ahead of calls 1 and 3. The expected log
             // shows it ran, neither later doomed call did, and call 2 on the other target still
             // ran.
             EventLoopTrackingApp::CallSlotWhenSafe(QtSlotCallPackage(doomed, "Retire"));
             Ask(*doomed, 1);
             Ask(recorder, 2);
             Ask(*doomed, 3);
         },
         Log{"dialog closed", "handler returns", "doomed retired", "call 2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        // A fresh target is created for each case, so the outcome of one case cannot affect the
        // next.
        auto* doomed = new CallRecorder(log, "doomed");
        UnderModalFromClick(log, [&](QDialog&) { c.whileOpen(doomed); });
        EXPECT_EQ(log, c.expected);
    }
}

TEST_F(EventLoopTrackingAppTest, CallFromAWorkerThreadRunsOnTheGuiThread)
{
    std::thread worker([this]() { Ask(recorder, 7); });
    worker.join();
    // The worker's request can only run once the GUI thread spins its event loop, which qWaitFor
    // does here.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log.empty(); }, WaitLimitMs));
    EXPECT_EQ(log, (Log{"call 7"}));
    EXPECT_FALSE(recorder.ranOffGuiThread);
}

TEST_F(EventLoopTrackingAppTest, CallFromAWorkerThreadIsDroppedWhenTheGuiThreadDestroysItsTargetFirst)
{
    auto* doomed = new CallRecorder(log, "doomed");
    std::thread worker([&]() {
        Ask(*doomed, 1);
        Ask(recorder, 2);
    });
    worker.join();
    // Deleting the target before the GUI thread's loop runs again tests that a queued cross-thread
    // call to a destroyed object is discarded.
    delete doomed; // before the GUI thread has taken up either call
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log.empty(); }, WaitLimitMs));
    // Only the call on the surviving recorder appears.
    EXPECT_EQ(log, (Log{"call 2"}));
}

// The calibration's questions open their dialogs from a queued slot call; a timer handler is
// the same dispatch level.
TEST_F(EventLoopTrackingAppTest, CallsAskedForUnderAModalDialogOpenedFromATimerOrAQueuedCallWaitForIt)
{
    struct Case {
        const char* name;
        std::function<void(const std::function<void()>& opener)> deliver;
    };
    // Both cases open the dialog from a handler at the same dispatch level, and both expect the
    // same held order.
    const Case cases[] = {
        {"timer handler", [](const std::function<void()>& opener) { QTimer::singleShot(0, opener); }},
        {"queued call",
         [](const std::function<void()>& opener) {
             QMetaObject::invokeMethod(QCoreApplication::instance(), opener, Qt::QueuedConnection);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        bool returned = false;
        c.deliver([&]() {
            QDialog dialog;
            // Here accept is called directly inside the timer handler; the two asked calls must
            // still wait for the opener to return.
            QTimer::singleShot(0, &dialog, [&]() {
                Ask(recorder, 1);
                Ask(recorder, 2);
                log.push_back("asked");
                dialog.accept();
            });
            dialog.exec();
            log.push_back("dialog closed");
            log.push_back("handler returns");
            returned = true;
        });
        // The opener runs asynchronously from the posted event, so the test waits for it to finish
        // before checking the log.
        ASSERT_TRUE(QTest::qWaitFor([&] { return returned; }, WaitLimitMs));
        EXPECT_EQ(log, (Log{"asked", "dialog closed", "handler returns", "call 1", "call 2"}));
    }
}

class FatalPathTest : public testing::TestWithParam<const char*> {};

// The child ticks a repeating timer that asks for a call at each tick until the error comes.
// Under the box nothing of it runs (nor the held call behind the failing one), OK ends the
// process with code 2, and a second error ends it at once, box still up.
TEST_P(FatalPathTest, UncaughtErrorShowsTheCriticalBoxAloneAndExitsWithCode2)
{
    // Each parameter names a FatalChild case; the child is this same test binary started with
    // FatalChild::Flag and that case.
    const char* errorCase = GetParam();
    QProcess child;
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QCoreApplication::applicationFilePath(), {FatalChild::Flag, errorCase});
    // Allows 30 seconds because the child runs a full application until its error handler ends it.
    ASSERT_TRUE(child.waitForFinished(30000)) << "child did not end";
    const std::string out = child.readAllStandardOutput().toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    // On a wrong exit code, both output streams are printed to show what the child did.
    EXPECT_EQ(child.exitCode(), TopLevelErrorHandler::ExitCode) << out << child.readAllStandardError().toStdString();
    // Exactly one critical box must appear, and everything after its position in the output is
    // treated as having happened while the box was up.
    const std::size_t box = out.find("BOX icon=critical title=[] text=[Unexpected critical error: Irrecoverable comms "
                                     "handling error: port <b>gone</b>] plain=1 buttons=1 ok=1 parent=none");
    ASSERT_NE(box, std::string::npos) << out;
    EXPECT_EQ(out.find("BOX", box + 1), std::string::npos) << "a second box\n" << out;
    // If "CALL 3" is missing, find returns npos, which is not less than box, so this also fails
    // when the timer never reached its third call.
    EXPECT_LT(out.find("CALL 3"), box) << "the timer's calls ran before the error\n" << out;

    const std::string underBox = out.substr(box);
    EXPECT_EQ(underBox.find("TICK"), std::string::npos) << underBox;
    EXPECT_EQ(underBox.find("CALL"), std::string::npos) << underBox;
    EXPECT_EQ(out.find("EVENT LOOP RETURNED"), std::string::npos) << out;
    // In second-error cases the child must end on that error without OK ever being pressed.
    if (FatalChild::RaisesSecondError(errorCase)) {
        EXPECT_NE(underBox.find("SECOND ERROR"), std::string::npos) << underBox;
        EXPECT_EQ(underBox.find("PRESS OK"), std::string::npos) << underBox;
    } else {
        EXPECT_NE(underBox.find("PRESS OK"), std::string::npos) << underBox;
    }
    // For the held-call case the child must print HELD before the box appears.
    if (std::string(errorCase) == "held-call") {
        // Only meaningful if the call was held, not run at once.
        const std::size_t held = out.find("HELD");
        EXPECT_NE(held, std::string::npos) << out;
        EXPECT_LT(held, box) << out;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FatalPathTest, testing::ValuesIn(FatalChild::Cases),
                         [](const testing::TestParamInfo<const char*>& info) {
                             // gtest test names cannot contain '-', so a case such as "held-call"
                             // is reported as "held_call".
                             std::string name = info.param;
                             for (char& ch : name)
                                 if (ch == '-')
                                     ch = '_';
                             return name;
                         });

} // namespace
