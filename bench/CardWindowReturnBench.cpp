// Time from the card answering again, after a silence that gave its window up for the status
// page, to its card window shown again: the snapshot read, the window made, laid out, swapped in
// and painted, with the process's CPU time over that span and its resident memory after the
// first return. The card is type 4, filled as users fill cards. An optional argument gives the
// number of returns (5 by default). Under callgrind each return's instructions, every thread's,
// are dumped apart ("return"), from the first frame that reaches the card to the paint; what ran
// before that frame goes to a dump of its own.
#include "bench/BenchAppHeaders.h"
#include "bench/BenchGuiSettings.h"
#include "bench/BenchReport.h"
#include "bench/BenchResidentMemory.h"
#include "tests/app/support/FullContentCard.h"
#include "tests/support/FakeSerialTree.h"
#include "tests/support/RecordingByteLink.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <boost/make_shared.hpp>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

double ProcessCpuMicroseconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

KorvanelCardWidget* CardWindow(KorvanelDiagnostics& window)
{
    return qobject_cast<KorvanelCardWidget*>(window.centralWidget());
}

bool RunUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    while (!condition() && waited.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return condition();
}

// A loop of its own: the application's quit closes every window.
void RunEventLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Notes the first paint of the card page in the window it is given.
class CardPaintWatch : public QObject {
public:
    CardPaintWatch() { QCoreApplication::instance()->installEventFilter(this); }
    ~CardPaintWatch() override { QCoreApplication::instance()->removeEventFilter(this); }
    CardPaintWatch(const CardPaintWatch&) = delete;
    CardPaintWatch& operator=(const CardPaintWatch&) = delete;

    void Watch(KorvanelDiagnostics* window)
    {
        m_window = window;
        m_painted = false;
    }
    bool Painted() const { return m_painted; }

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        if (event->type() != QEvent::Paint || !m_window || !receiver->isWidgetType())
            return false;
        // The page itself gets no paint event where its children cover it.
        auto* card = qobject_cast<KorvanelCardWidget*>(m_window->centralWidget());
        auto* painted = static_cast<QWidget*>(receiver);
        if (card && (painted == card || card->isAncestorOf(painted)))
            m_painted = true;
        return false;
    }

private:
    KorvanelDiagnostics* m_window = nullptr;
    bool m_painted = false;
};

} // namespace

int main(int argc, char** argv)
{
    const int returns = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    // Neither the user's settings nor the machine's serial ports.
    QTemporaryDir scratch;
    UseOffscreenScratchSettings(scratch.path());
    const FakeSerialTree tree;
    const SerialDeviceRoots& roots = tree.Roots();

    EventLoopTrackingApp app(argc, argv);
    const boost::shared_ptr<ConfigMemoryCard> card = FullContentCard::Make(4);
    auto link = boost::make_shared<RecordingByteLink>(*card);
    KorvanelDiagnostics window(QStringLiteral("MainWindow"), nullptr, KorvanelDiagnostics::MainWindowFlags(), roots);
    window.SetSimulatedCardFactory([link]() { return boost::shared_ptr<ICommsInterface>(link); });
    CardPaintWatch paint;
    window.show();
    window.on_simulateInputCardButton_clicked();
    if (!RunUntil([&]() { return CardWindow(window) != nullptr; }, 60000)) {
        std::cerr << "the card window did not show\n";
        return 1;
    }
    RunEventLoopFor(1000);

    std::vector<double> wall;
    std::vector<double> cpu;
    double residentAfterFirst = 0;
    for (int round = 0; round < returns; ++round) {
        link->SwallowAll();
        if (!RunUntil([&]() { return CardWindow(window) == nullptr; }, 60000)) {
            std::cerr << "the card window stayed on a silent card\n";
            return 1;
        }
        RunEventLoopFor(500);

        // The clock starts at the first frame that reaches the card again, on the link's thread.
        std::atomic<bool> answered{false};
        std::atomic<double> cpuStart{0};
        std::atomic<std::chrono::steady_clock::time_point::rep> start{0};
        paint.Watch(&window);
        link->SwallowWhen([&](const RecordingByteLink::Bytes&) {
            if (!answered.exchange(true)) {
                // A dump zeroes every thread's counters, where a zero would reset this thread's
                // only and leave the first return with the program's start and first card window.
                CALLGRIND_DUMP_STATS_AT("before the card answers again");
                cpuStart = ProcessCpuMicroseconds();
                start = std::chrono::steady_clock::now().time_since_epoch().count();
            }
            return false;
        });
        if (!RunUntil([&]() { return paint.Painted(); }, 60000)) {
            std::cerr << "the card window did not come back (round " << round << ", answered " << answered
                      << ", card window " << (CardWindow(window) != nullptr) << ")\n";
            return 1;
        }
        CALLGRIND_DUMP_STATS_AT("return");
        const double cpuEnd = ProcessCpuMicroseconds();
        const std::chrono::steady_clock::time_point started{std::chrono::steady_clock::duration(start.load())};
        wall.push_back(MicrosecondsSince(started) / 1000.0);
        cpu.push_back((cpuEnd - cpuStart.load()) / 1000.0);
        link->SwallowNone();
        RunEventLoopFor(1000);
        if (round == 0)
            residentAfterFirst = ResidentKilobytes();
    }

    Report("card window back after the card answers again (type 4, full content) median", Quantile(wall, 0.5), "ms");
    Report("card window back after the card answers again (type 4, full content) process CPU median",
           Quantile(cpu, 0.5), "ms");
    Report("card window back, resident memory after the first return", residentAfterFirst, "KB");
    return 0;
}
