// The calibration window, opened as the program opens it from an input-card main window on a
// simulated card, with the calibration board behind a fake serial tree: its direct control turned
// on and off by clicks through the window system, with pauses between them; each change is logged
// with the time it starts, for the frame watcher's pictures to be classified against.
//
//   bench_frames_calib_driver --log FILE [--winid FILE --ready FILE] [--pause MS]
//
// The window's id is written to --winid before it is shown, and the driver waits (10 s at most)
// for --ready to exist, so that the watcher follows the window from its first frame.
#include "bench/frames/BoxCloser.h"
#include "bench/frames/DriverLoop.h"
#include "bench/frames/StepLog.h"
#include "calibration/gui/CalibrationWidget.h"
#include "tests/support/CalibBench.h"
#include "tests/support/CalibFakeBoard.h"
#include "tests/support/CalibPacedLink.h"
#include "tests/support/CalibSimCard.h"
#include "tests/support/FakeSerialTree.h"

// The application's headers moved into folders; older trees have them at app/.
#if __has_include("app/mainwindow/KorvanelDiagnostics.h")
#include "app/core/EventLoopTrackingApp.h"
#include "app/mainwindow/KorvanelDiagnostics.h"
#else
#include "app/EventLoopTrackingApp.h"
#include "app/KorvanelDiagnostics.h"
#endif

#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <boost/make_shared.hpp>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace {

using DriverLoop::Wait;
using DriverLoop::WaitFor;

using Options = DriverLoop::CommonOptions;

Options Parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (!options.Take(name, argv[i + 1]))
            throw std::runtime_error("unknown option " + name);
    }
    if (options.log.empty())
        throw std::runtime_error(
            "usage: bench_frames_calib_driver --log FILE [--winid FILE --ready FILE] [--pause MS]");
    return options;
}

// The calibration window goes before the main window it was opened from; it deletes itself when
// closed.
struct CalibWindowOwner {
    QPointer<CalibrationWidget> window;
    ~CalibWindowOwner() { delete window.data(); }
};

// Runs the steps; a step whose outcome does not come in time is noted and the sequence goes on.
class Sequence {
public:
    Sequence(QPointer<CalibrationWidget> window, StepLog& log, const Options& options)
        : m_window(std::move(window)), m_log(log), m_options(options)
    {
    }

    void Run()
    {
        m_log.Step("show");
        m_window->show();
        Rest();
        for (bool on : {true, false, true, false})
            Toggle(on);
    }

private:
    void Rest()
    {
        m_log.Pause();
        Wait(m_options.pauseMs);
    }

    void Expect(bool held, const std::string& what)
    {
        if (!held)
            m_log.Note("timeout " + what);
    }

    QWidget* Child(const char* name) const
    {
        return m_window ? m_window->findChild<QWidget*>(QString::fromLatin1(name)) : nullptr;
    }

    // A click on the button through the window system, as a user's.
    void Toggle(bool on)
    {
        const char* step = on ? "direct-on" : "direct-off";
        m_log.Step(step);
        QWidget* button = Child("directControlButton");
        QWidget* group = Child("directControlGroupBox");
        if (!m_window || !m_window->isVisible() || !m_window->windowHandle() || !button || !group) {
            m_log.Note(std::string("skipped ") + step + ": window hidden or its direct control missing");
            Rest();
            return;
        }
        const QPoint at = button->mapTo(m_window.data(), button->rect().center());
        QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
        QPointer<QWidget> shown(group);
        Expect(WaitFor([&]() { return shown && shown->isVisible() == on; }, 30000), step);
        Rest();
    }

    QPointer<CalibrationWidget> m_window;
    StepLog& m_log;
    const Options& m_options;
};

int Run(int argc, char** argv)
{
    const Options options = Parse(argc, argv);
    QTemporaryDir scratch;
    if (!scratch.isValid())
        throw std::runtime_error("no scratch folder");
    DriverLoop::UseScratchSettings(scratch.path());
    EventLoopTrackingApp app(argc, argv);
    StepLog log(options.log);
    log.Note("font " + QApplication::font().toString().toStdString());

    // The input-card main window on its simulated card, as the calibration window finds it; no
    // ports in its tree, so nothing of the machine is touched.
    FakeSerialTree windowsTree;
    CalibSimCard card(1);
    CalibFakeBoard board;
    KorvanelDiagnostics inputWindow(QStringLiteral("MainWindow"), nullptr, KorvanelDiagnostics::MainWindowFlags(),
                                    windowsTree.Roots());
    inputWindow.SetSimulatedCardFactory([&card]() -> boost::shared_ptr<ICommsInterface> {
        return boost::make_shared<CalibPacedLink>(card, CalibBench::CardBaudRate);
    });
    inputWindow.on_simulateInputCardButton_clicked();

    // Its boxes (none on this board) are answered as a user would, away from the window.
    BoxCloser boxCloser(log, 300);
    app.installEventFilter(&boxCloser);
    CalibWindowOwner owner{new CalibrationWidget(&inputWindow, CalibFakeBoard::Port, nullptr, board.Roots())};
    DriverLoop::WaitForWatcher(*owner.window, options);
    Sequence(owner.window, log, options).Run();
    log.Step("end");
    app.removeEventFilter(&boxCloser);
    if (owner.window)
        owner.window->close();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_frames_calib_driver: %s\n", e.what());
        return 1;
    }
}
