// The GUI thread during a whole input-card calibration run through the calibration window on the
// paced bench double, with the shipped pauses: the longest stall of its event loop and the 99th
// percentile of the gaps between its turns while the run reports its readings, measured by a 1 ms
// precise timer, and the run's wall time against the same run without a window.
#include "app/cardwindow/KorvanelCardWidget.h"
#include "app/core/EventLoopTrackingApp.h"
#include "app/mainwindow/KorvanelDiagnostics.h"
#include "bench/BenchGuiSettings.h"
#include "bench/BenchReport.h"
#include "calibration/CalibBoardLink.h"
#include "calibration/CalibReporter.h"
#include "calibration/InputCalibRun.h"
#include "calibration/InputCalibSequence.h"
#include "calibration/gui/CalibrationWidget.h"
#include "card/KorvanelCommsCommon.h"
#include "comms/modbus/ModbusError.h"
#include "tests/support/CalibBench.h"
#include "tests/support/FakeSerialTree.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <boost/make_shared.hpp>
#include <boost/thread/thread.hpp>
#include <chrono>
#include <functional>
#include <iostream>
#include <string>
#include <time.h>
#include <vector>

namespace {

constexpr int ProbeIntervalMs = 1;
constexpr int WarmUpMs = 1000;
constexpr int IdleMeasureMs = 1000;
constexpr int CardWindowLimitMs = 30000;
constexpr int RunLimitMs = 120000;
constexpr unsigned short SerialNumber = 123; // numbered, so the run asks nothing
// What the window's thread waits before it reads the card's configuration for the backup.
constexpr int BackupBusyPauseMs = 500;
constexpr unsigned char BusyExceptionCode = 6;

double MillisecondsSince(const QElapsedTimer& clock)
{
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

double ThreadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Ticks every millisecond on the GUI thread and keeps the time of each tick: a gap between ticks
// beyond the interval is a stretch in which the event loop did not get round.
class EventLoopGapProbe : public QObject {
public:
    struct Gap {
        double endMs; // the tick that ended it, on the probe's clock
        double lengthMs;
        double cpuMs; // the GUI thread's own CPU time in it: the rest it was waiting or not scheduled
    };

    EventLoopGapProbe()
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(ProbeIntervalMs);
        connect(&timer, &QTimer::timeout, this, [this]() { Tick(); });
    }

    void Start()
    {
        gaps.clear();
        clock.start();
        lastTick = 0;
        lastCpu = ThreadCpuMs();
        timer.start();
    }
    // The gaps since Start, the last one running up to now.
    std::vector<Gap> Stop()
    {
        timer.stop();
        Tick();
        return gaps;
    }
    double NowMs() const { return MillisecondsSince(clock); }

private:
    void Tick()
    {
        const double now = NowMs();
        const double cpu = ThreadCpuMs();
        gaps.push_back({now, now - lastTick, cpu - lastCpu});
        lastTick = now;
        lastCpu = cpu;
    }

    QTimer timer;
    QElapsedTimer clock;
    double lastTick = 0;
    double lastCpu = 0;
    std::vector<Gap> gaps;
};

std::vector<double> Lengths(const std::vector<EventLoopGapProbe::Gap>& gaps)
{
    std::vector<double> lengths;
    lengths.reserve(gaps.size());
    for (const auto& gap : gaps)
        lengths.push_back(gap.lengthMs);
    return lengths;
}

double Longest(const std::vector<double>& samples)
{
    return samples.empty() ? 0.0 : *std::max_element(samples.begin(), samples.end());
}

// Closes any message box that turns up (none should on this bench) and keeps its text, so that a
// failing run ends the benchmark instead of hanging it.
class UnexpectedBoxCloser : public QObject {
public:
    UnexpectedBoxCloser()
    {
        timer.setInterval(20);
        connect(&timer, &QTimer::timeout, this, [this]() {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                texts.push_back(box->text());
                box->reject();
            }
        });
        timer.start();
    }

    std::vector<QString> texts;

private:
    QTimer timer;
};

// Notes when the calibrate button is enabled again: the run has ended in the window.
class RunEndWatcher : public QObject {
public:
    explicit RunEndWatcher(QPushButton* button) : button(button) { button->installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == button && event->type() == QEvent::EnabledChange && button->isEnabled() && endMs < 0)
            endMs = MillisecondsSince(*clock);
        return false;
    }

    const QElapsedTimer* clock = nullptr;
    double endMs = -1;

private:
    QPushButton* button;
};

struct WindowRunFigures {
    double idleLongestGapMs = 0;
    double pressMs = 0;
    double longestStallMs = 0;
    double longestStallCpuMs = 0;
    double p99GapMs = 0;
    double wallMs = 0;
    std::size_t gapCount = 0;
};

void RunEventLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool RunEventLoopUntil(const std::function<bool()>& condition, int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&]() {
        if (condition() || clock.elapsed() > limitMs)
            loop.quit();
    });
    check.start(5);
    loop.exec();
    return condition();
}

// The calibration window goes before the main window it was opened from.
struct WindowOwner {
    QPointer<CalibrationWidget> window;
    ~WindowOwner() { delete window.data(); }
};

// The main window on its simulated Input Card behind a paced link, as the calibration window
// finds it, and the calibration window on the fake board; one run started with the button.
bool RunThroughTheWindow(const QString& logDir, WindowRunFigures& figures)
{
    UnexpectedBoxCloser boxes;
    FakeSerialTree windowsTree; // no ports: the main window touches none of the machine's
    CalibSimCard card(1, SerialNumber);
    CalibFakeBoard board;
    CalibJig jig(board, card, CalibJig::Settings());
    KorvanelDiagnostics mainWindow(QStringLiteral("MainWindow"), nullptr, KorvanelDiagnostics::MainWindowFlags(),
                                   windowsTree.Roots());
    mainWindow.SetSimulatedCardFactory([&card]() -> boost::shared_ptr<ICommsInterface> {
        return boost::make_shared<CalibPacedLink>(card, CalibBench::CardBaudRate);
    });
    mainWindow.on_simulateInputCardButton_clicked();
    if (!RunEventLoopUntil([&]() { return qobject_cast<KorvanelCardWidget*>(mainWindow.centralWidget()) != nullptr; },
                           CardWindowLimitMs)) {
        std::cerr << "the card window did not show\n";
        return false;
    }

    WindowOwner owner{new CalibrationWidget(&mainWindow, CalibFakeBoard::Port, nullptr, board.Roots())};
    CalibrationWidget* window = owner.window;
    window->SetParamsToUi(CalibParams());
    window->findChild<QLineEdit*>(QStringLiteral("logDirectoryEdit"))->setText(logDir);
    window->show();
    auto* calibrate = window->findChild<QPushButton*>(QStringLiteral("calibrateButton"));
    auto* cancel = window->findChild<QPushButton*>(QStringLiteral("cancelCalibrateButton"));
    if (!calibrate || !cancel || !boxes.texts.empty()) {
        std::cerr << "the calibration window did not open cleanly\n";
        return false;
    }

    // The window's first layout and paint are not the run's.
    RunEventLoopFor(WarmUpMs);
    EventLoopGapProbe probe;
    probe.Start();
    RunEventLoopFor(IdleMeasureMs);
    figures.idleLongestGapMs = Longest(Lengths(probe.Stop()));

    RunEndWatcher end(calibrate);
    QElapsedTimer runClock;
    end.clock = &runClock;
    double pressStartMs = 0;
    double pressEndMs = 0;
    probe.Start();
    QTimer::singleShot(0, calibrate, [&]() {
        pressStartMs = probe.NowMs();
        runClock.start();
        calibrate->click();
        pressEndMs = probe.NowMs();
    });
    const bool ended = RunEventLoopUntil(
        [&]() { return runClock.isValid() && calibrate->isEnabled() && cancel->isHidden(); }, RunLimitMs);
    const std::vector<EventLoopGapProbe::Gap> gaps = probe.Stop();
    if (!ended || end.endMs < 0 || !boxes.texts.empty()) {
        std::cerr << "the run did not end cleanly\n";
        for (const QString& text : boxes.texts)
            std::cerr << "  box: " << text.toStdString() << '\n';
        return false;
    }
    QFile log(logDir + QStringLiteral("/00123.txt"));
    if (!log.open(QIODevice::ReadOnly) || !log.readAll().endsWith("Calibration SUCCESS\n")) {
        std::cerr << "the run's log does not end in success\n";
        return false;
    }

    // The press itself runs on the GUI thread (the card's serial number, the log file) before the
    // run's thread starts: the gap that spans it is reported apart, the gaps after it are the run's.
    figures.pressMs = pressEndMs - pressStartMs;
    std::vector<double> runGaps;
    for (const auto& gap : gaps)
        if (gap.endMs - gap.lengthMs >= pressEndMs) {
            runGaps.push_back(gap.lengthMs);
            if (gap.lengthMs > figures.longestStallMs) {
                figures.longestStallMs = gap.lengthMs;
                figures.longestStallCpuMs = gap.cpuMs;
            }
        }
    figures.p99GapMs = Quantile(runGaps, 0.99);
    figures.gapCount = runGaps.size();
    figures.wallMs = end.endMs;
    return true;
}

class CountingReporter : public CalibReporter {
public:
    void ReportNewCalibVal(int, double) override { ++readings; }
    void PostLogLine(const std::string&) override {}
    unsigned readings = 0;
};

// What the window's thread does, without the window: the board's ping, the stages, and the
// configuration read for the backup after its pause.
bool RunWithoutAWindow(double& wallMs, unsigned& readings)
{
    CalibBench bench(CalibBench::Mode::Board, CalibJig::Settings(), SerialNumber);
    CountingReporter reporter;
    std::string stage = "checking comms with calibration-board";
    const auto start = std::chrono::steady_clock::now();
    try {
        CalibBoardLink board(CalibFakeBoard::Port, bench.board.Roots());
        board.Command(CalibBoardLink::PingCommand);
        KorvanelCommsCommon card(&bench.inputModbus);
        InputCalibRun run(&reporter, &board, &card, CalibTimings());
        RunInputCalibStages(run, CalibParams(), CalibJitterLimits(), stage);
        stage = "creating backup of card's config data";
        for (;;) {
            boost::this_thread::sleep_for(boost::chrono::milliseconds(BackupBusyPauseMs));
            try {
                if (card.ReadConfig().get().empty())
                    throw std::runtime_error("Card configuration is empty?!");
                break;
            } catch (const Modbus::Error& error) {
                if (error.kind != Modbus::Error::KindExceptionReply || error.exceptionCode != BusyExceptionCode)
                    throw;
            }
        }
    } catch (const std::exception& error) {
        std::cerr << "calibration run failed while " << stage << ": " << error.what() << '\n';
        return false;
    }
    wallMs = MicrosecondsSince(start) / 1000.0;
    readings = reporter.readings;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir scratch;
    UseOffscreenScratchSettings(scratch.path());
    const QString logDir = scratch.path() + QStringLiteral("/logs");
    QDir().mkpath(logDir);
    EventLoopTrackingApp app(argc, argv);

    WindowRunFigures window;
    if (!RunThroughTheWindow(logDir, window))
        return 1;
    double windowlessMs = 0;
    unsigned readings = 0;
    if (!RunWithoutAWindow(windowlessMs, readings))
        return 1;

    Report("calibration window idle, longest GUI event-loop gap", window.idleLongestGapMs, "ms");
    Report("calibration window start press on the GUI thread", window.pressMs, "ms");
    Report("calibration window input run, longest GUI event-loop stall", window.longestStallMs, "ms");
    Report("calibration window input run, GUI thread's CPU within that stall", window.longestStallCpuMs, "ms");
    Report("calibration window input run, GUI event-loop gap p99", window.p99GapMs, "ms");
    Report("calibration window input run, GUI event-loop probe ticks", static_cast<double>(window.gapCount), "ticks");
    Report("calibration window input run wall time", window.wallMs, "ms");
    Report("calibration input run without a window, wall time", windowlessMs, "ms");
    Report("calibration input run readings reported", static_cast<double>(readings), "readings");
    Report("calibration window input run wall time against the windowless run", 100.0 * window.wallMs / windowlessMs,
           "%");
    return 0;
}
