// The main window over the real serial path to a simulated card, through a scripted sequence of
// page changes with pauses between them; each change is logged with the time it starts, for the
// frame watcher's pictures to be classified against.
//
//   bench_frames_driver --card 4|3 --log FILE [--winid FILE --ready FILE] [--size WxH] [--pause MS]
//                       [--measure N]
//
// The window's id is written to --winid before it is shown, and the driver waits (10 s at most)
// for --ready to exist, so that the watcher follows the window from its first frame.
//
// --measure N runs, in place of the sequence, what the cost of showing a card window is measured
// on: the program's start (step "start", the CLOCK_MONOTONIC time in KORVANEL_STARTED_NS, else
// main's) to the first card window, the card answering from the first, then N returns of the card
// window after a loss (steps "lost-io-K", "found-io-K"). The log notes when the card answers again
// ("answered") and when the card page was painted into the window, first ("painted start",
// "painted return-K") and again until the next step ("repainted NAME N"); under callgrind
// (--separate-threads=yes) the GUI thread's instructions up to each are dumped under that name
// ("NAME", "NAME#N"), those of each silence apart ("silence").
#include "bench/frames/BenchCard.h"
#include "bench/frames/BoxCloser.h"
#include "bench/frames/CardPaints.h"
#include "bench/frames/DriverLoop.h"
#include "bench/frames/SilenceableSlave.h"
#include "bench/frames/StepLog.h"
#include "card/sim/BEXOCardSimulator.h"
#include "tests/support/FakeSerialTree.h"
#include "tests/support/PtySlaveBridge.h"

// The application's headers moved into folders; older trees have them at app/.
#if __has_include("app/mainwindow/KorvanelDiagnostics.h")
#include "app/cardwindow/KorvanelCardWidget.h"
#include "app/core/EventLoopTrackingApp.h"
#include "app/mainwindow/KorvanelDiagnostics.h"
#else
#include "app/EventLoopTrackingApp.h"
#include "app/KorvanelCardWidget.h"
#include "app/KorvanelDiagnostics.h"
#endif

#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_DUMP_STATS_AT(name)
#endif

namespace {

using DriverLoop::Wait;
using DriverLoop::WaitFor;

struct Options : DriverLoop::CommonOptions {
    int cardType = 4;
    QSize storedSize;
    int measuredReturns = -1;
};

Options Parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const char* value = argv[i + 1];
        if (options.Take(name, value))
            continue;
        if (name == "--card") {
            options.cardType = QByteArray(value).toInt();
        } else if (name == "--size") {
            const QList<QByteArray> sides = QByteArray(value).split('x');
            if (sides.size() == 2)
                options.storedSize = QSize(sides[0].toInt(), sides[1].toInt());
        } else if (name == "--measure") {
            options.measuredReturns = std::max(0, QByteArray(value).toInt());
        } else {
            throw std::runtime_error("unknown option " + name);
        }
    }
    if (options.log.empty() || (options.cardType != 3 && options.cardType != 4))
        throw std::runtime_error("usage: bench_frames_driver --card 4|3 --log FILE [--winid FILE --ready FILE] "
                                 "[--size WxH] [--pause MS] [--measure N]");
    return options;
}

KorvanelCardWidget* CardWindow(KorvanelDiagnostics& window)
{
    return qobject_cast<KorvanelCardWidget*>(window.centralWidget());
}

// Runs the steps; a step whose outcome does not come in time is noted and the sequence goes on.
class Sequence {
public:
    Sequence(KorvanelDiagnostics& window, const BenchCard& card, SilenceableSlave& line, StepLog& log,
             const Options& options, const QString& scratch)
        : m_window(window),
          m_card(card),
          m_line(line),
          m_log(log),
          m_options(options),
          m_scratch(scratch),
          m_paints(window, [this]() { return CardWindow(m_window); })
    {
    }

    void Run()
    {
        if (m_options.measuredReturns >= 0) {
            Measure();
            return;
        }
        // The status page first, at rest while the card stays silent; then the card answers.
        m_line.SetSilent(true);
        m_log.Step("show");
        m_window.show();
        Rest();
        m_log.Step("first-card");
        m_line.SetSilent(false);
        Expect(WaitFor([this]() { return CardWindow(m_window) != nullptr; }, 30000), "card window");
        Rest();

        NewCardWindowAfter("refresh", [this]() {
            QCoreApplication::postEvent(&m_window, new QKeyEvent(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier));
        });
        if (m_options.storedSize.isValid())
            return;

        const QString config = SaveConfig();
        if (!config.isEmpty())
            NewCardWindowAfter("config", [this, config]() {
                if (KorvanelCardWidget* card = CardWindow(m_window))
                    card->DoSetCardConfig(config);
            });

        LoseAndFind("io", 0);
        if (m_options.cardType == 3)
            LoseAndFind("control", 1);
    }

private:
    void Rest()
    {
        m_log.Pause();
        Wait(m_options.pauseMs);
    }

    // The first card window, the card answering from the start; then its returns.
    void Measure()
    {
        m_log.Step("show");
        NoteCardPaints("start");
        m_window.show();
        Expect(WaitFor([this]() { return CardWindow(m_window) != nullptr; }, 60000), "card window");
        Rest();
        for (int i = 1; i <= m_options.measuredReturns; ++i)
            LoseAndFind("io", 0, "-" + std::to_string(i));
        m_paints.Disarm();
    }

    void NoteCardPaints(const std::string& name)
    {
        m_paints.Arm([this, name](int repaint) {
            const std::string dump = repaint == 1 ? name : name + "#" + std::to_string(repaint);
            m_log.Note(repaint == 1 ? "painted " + name : "repainted " + name + " " + std::to_string(repaint));
            CALLGRIND_DUMP_STATS_AT(dump.c_str());
        });
    }

    void Expect(bool held, const std::string& what)
    {
        if (held)
            return;
        QWidget* central = m_window.centralWidget();
        auto* status = central ? central->findChild<QLabel*>(QStringLiteral("statusLabel")) : nullptr;
        m_log.Note("timeout " + what + (status ? ", status: " + status->text().toStdString() : std::string()));
    }

    void NewCardWindowAfter(const char* step, const std::function<void()>& change)
    {
        QPointer<KorvanelCardWidget> before(CardWindow(m_window));
        m_log.Step(step);
        // Later, from the event loop: a change may run a modal box of its own.
        QTimer::singleShot(0, &m_window, change);
        Expect(WaitFor([&]() { return before.isNull() && CardWindow(m_window) != nullptr; }, 30000), step);
        Rest();
    }

    // A configuration file for the card, for the restore.
    QString SaveConfig()
    {
        const std::vector<unsigned char> bytes = m_card.ConfigFile();
        const QString path = m_scratch + QStringLiteral("/card.dat");
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size())) !=
                static_cast<qint64>(bytes.size())) {
            m_log.Note("no-config cannot write the configuration file");
            return QString();
        }
        return path;
    }

    void ShowTab(const char* step, int index)
    {
        KorvanelCardWidget* card = CardWindow(m_window);
        auto* tabs = card ? card->findChild<QTabWidget*>(QStringLiteral("tabWidget")) : nullptr;
        if (!tabs || index >= tabs->count() || tabs->currentIndex() == index)
            return;
        m_log.Step(step);
        tabs->setCurrentIndex(index);
        Rest();
    }

    // The card goes silent for about a second, or until the window has given it up, then answers
    // again.
    void LoseAndFind(const std::string& tab, int tabIndex, const std::string& suffix = std::string())
    {
        ShowTab(("tab-" + tab).c_str(), tabIndex);
        m_paints.Disarm();
        m_log.Step("lost-" + tab + suffix);
        const long long start = StepLog::Now();
        m_line.SetSilent(true);
        Expect(WaitFor([this]() { return CardWindow(m_window) == nullptr; }, 15000), "card lost");
        const long long silentMs = (StepLog::Now() - start) / 1000000LL;
        if (silentMs < 1000)
            Wait(static_cast<int>(1000 - silentMs));
        m_log.Step("found-" + tab + suffix);
        if (m_options.measuredReturns >= 0)
            NoteCardPaints("return" + suffix);
        m_line.SetSilent(false);
        Expect(WaitFor([this]() { return CardWindow(m_window) != nullptr; }, 30000), "card found");
        Rest();
    }

    KorvanelDiagnostics& m_window;
    const BenchCard& m_card;
    SilenceableSlave& m_line;
    StepLog& m_log;
    const Options& m_options;
    QString m_scratch;
    CardPaints m_paints;
};

int Run(int argc, char** argv)
{
    const long long mainStarted = StepLog::Now();
    const Options options = Parse(argc, argv);
    QTemporaryDir scratch;
    if (!scratch.isValid())
        throw std::runtime_error("no scratch folder");
    DriverLoop::UseScratchSettings(scratch.path());
    EventLoopTrackingApp app(argc, argv);
    StepLog log(options.log);
    if (options.measuredReturns >= 0) {
        bool given = false;
        const long long started = qgetenv("KORVANEL_STARTED_NS").toLongLong(&given);
        log.StepAt(given ? started : mainStarted, "start");
    }
    {
        QSettings settings(QString::fromLatin1(KorvanelDiagnostics::SettingsOrganisation),
                           QString::fromLatin1(KorvanelDiagnostics::SettingsApplication));
        settings.clear();
        if (options.storedSize.isValid())
            settings.setValue(QStringLiteral("MainWindow/size"), options.storedSize);
    }
    log.Note("font " + QApplication::font().toString().toStdString());

    BEXOCardSimulator::ResetNotesMemory();
    auto card = std::make_shared<BenchCard>(options.cardType);
    auto line = std::make_shared<SilenceableSlave>(card);
    if (options.measuredReturns >= 0)
        line->OnAnswersAgain([&log]() {
            log.Note("answered");
            // Callgrind dumps and zeroes the counts of the thread that asks: the GUI thread's span
            // starts before it handles the answer, which comes after this.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), []() { CALLGRIND_DUMP_STATS_AT("silence"); }, Qt::QueuedConnection);
        });
    PtySlaveBridge bridge(line);
    FakeSerialTree tree;
    tree.AddPort({"ttyUSB0", true, "FT232R", "FTDI", "", bridge.SlavePath()});

    BoxCloser boxCloser(log, 300);
    app.installEventFilter(&boxCloser);
    KorvanelDiagnostics window(QStringLiteral("MainWindow"), nullptr, KorvanelDiagnostics::MainWindowFlags(),
                               tree.Roots());
    if (options.measuredReturns >= 0)
        log.Note("watcher-wait");
    DriverLoop::WaitForWatcher(window, options);
    if (options.measuredReturns >= 0)
        log.Note("watcher-ready");
    Sequence(window, *card, *line, log, options, scratch.path()).Run();
    log.Step("end");
    app.removeEventFilter(&boxCloser);
    window.close();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_frames_driver: %s\n", e.what());
        return 1;
    }
}
