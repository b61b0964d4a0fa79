// The program polling the simulated card with its card window shown: CPU share of one core over
// 30 s, and resident memory at the start and the end of that time.
#include "app/cardwindow/KorvanelCardWidget.h"
#include "app/core/EventLoopTrackingApp.h"
#include "app/mainwindow/KorvanelDiagnostics.h"
#include "bench/BenchGuiSettings.h"
#include "bench/BenchReport.h"
#include "bench/BenchResidentMemory.h"
#include "tests/support/FakeSerialTree.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int WarmUpMs = 2000;
constexpr int MeasureMs = 30000;

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
        static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A loop of its own: the application's quit closes every window, which would leave the card
// window hidden after the warm-up.
void RunEventLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char** argv)
{
    // Neither the user's settings nor the machine's serial ports.
    QTemporaryDir scratch;
    UseOffscreenScratchSettings(scratch.path());
    const FakeSerialTree tree;
    const SerialDeviceRoots& roots = tree.Roots();

    EventLoopTrackingApp app(argc, argv);
    KorvanelDiagnostics window(QStringLiteral("MainWindow"), nullptr, KorvanelDiagnostics::MainWindowFlags(), roots);
    window.show();
    window.on_simulateInputCardButton_clicked();
    QElapsedTimer waited;
    waited.start();
    while (!qobject_cast<KorvanelCardWidget*>(window.centralWidget()) && waited.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (!qobject_cast<KorvanelCardWidget*>(window.centralWidget())) {
        std::cerr << "the card window did not show\n";
        return 1;
    }
    RunEventLoopFor(WarmUpMs);

    const double rssStart = ResidentKilobytes();
    const double cpuStart = CpuSeconds();
    QElapsedTimer wall;
    wall.start();
    RunEventLoopFor(MeasureMs);
    const double cpu = CpuSeconds() - cpuStart;
    const double seconds = static_cast<double>(wall.elapsed()) / 1000.0;
    const double rssEnd = ResidentKilobytes();

    Report("main window polling the simulated card, CPU of one core", 100.0 * cpu / seconds, "%");
    Report("main window polling, resident memory at start", rssStart, "KB");
    Report("main window polling, resident memory after 30 s", rssEnd, "KB");
    Report("main window polling, resident memory growth", rssEnd - rssStart, "KB");
    return 0;
}
