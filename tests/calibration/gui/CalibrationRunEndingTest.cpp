#include "calibration/CalibRunLog.h"
#include "calibration/gui/CalibrationWidget.h"
#include "card/KorvanelRegisterMap.h"
#include "tests/calibration/CalibTestDoubles.h"
#include "tests/calibration/gui/CalibWindowRig.h"
#include "tests/support/CalibFakeBoard.h"
#include "tests/support/CalibJig.h"
#include "tests/support/Eventually.h"

#include <QCheckBox>
#include <QCursor>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <ostream>
#include <utility>

// How a calibration run ends, through the real window, thread and main windows: which of the
// card's log files it leaves, the Output Card's watchdog put back after the store however long
// the card stays busy, and what a card without a serial number may not replace.

namespace {

using Texts = std::vector<QString>;
using Bytes = CalibSimCard::Bytes;

constexpr unsigned char DeviceFailure = CalibSimCard::SlaveFailure;
constexpr std::uint16_t ReadConfigStartCommand = 1;
constexpr unsigned char WriteSingleRegister = 6;
constexpr int ReplyTimeMs = 500; // the datalink's reply timeout
constexpr int RunLimitMs = 120000;
constexpr std::chrono::milliseconds StillBusyAfterClose(1000);

const QString jumperQuestion = QStringLiteral(
    "Attach jumpers on both cards for current generation / measurement. Press Ok when this has been done.");
const QString backupRefused = QStringLiteral("Error occurred during calibration: error while creating backup of "
                                             "card's config data: node returned an error: device failure");
const QByteArray previousLog("previous run\n");
const QByteArray olderIncomplete("older cancelled run\n");
const QByteArray laterLine("a later line");

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray LastLine(const QByteArray& text)
{
    QByteArray trimmed = text;
    if (trimmed.endsWith('\n'))
        trimmed.chop(1);
    return trimmed.mid(trimmed.lastIndexOf('\n') + 1);
}

// The Input Card's own calibration on an ideal bench: raw = 100 x volts, 50 x milliamperes.
void CalibrateIdealInputCard(CalibSimCard& card)
{
    card.SetEntry(0, std::vector<float>(16, 0.0f));
    card.SetEntry(1, std::vector<float>(16, 0.01f));
    card.SetEntry(2, std::vector<float>(16, 0.0f));
    card.SetEntry(3, std::vector<float>(16, 0.02f));
}

bool RunEnded(CalibrationWidget* window)
{
    return window->findChild<QPushButton*>(QStringLiteral("calibrateButton"))->isEnabled() &&
        window->findChild<QPushButton*>(QStringLiteral("cancelCalibrateButton"))->isHidden();
}

QString Pane(CalibrationWidget* window)
{
    return window->findChild<QPlainTextEdit*>(QStringLiteral("logWidget"))->toPlainText();
}

unsigned Word(const Bytes& data, std::size_t at)
{
    return data.size() >= at + 2 ? static_cast<unsigned>(data[at] << 8 | data[at + 1]) : 0xFFFFFFFFu;
}

bool IsRestoreWrite(unsigned char function, const Bytes& data)
{
    return function == WriteSingleRegister && Word(data, 0) == KorvanelRegisters::WatchdogDelayUntilBusOff &&
        Word(data, 2) == CalibSimCard::DefaultWatchdogDelay;
}

// One bench for one run through the window: the rig, the jig, logs in a temporary folder.
struct RunBench {
    explicit RunBench(bool outputMode, const CalibTimings& timings = FastTimings())
        : outputMode(outputMode), rig(outputMode, outputMode ? 0 : 123, outputMode ? 202 : 0)
    {
        if (outputMode) {
            CalibrateIdealInputCard(rig.inputCard);
            jig = std::make_unique<CalibJig>(rig.outputCard, rig.inputCard, CalibJig::Settings());
        } else {
            jig = std::make_unique<CalibJig>(board, rig.inputCard, CalibJig::Settings());
        }
        rig.Open(board.Roots());
        window = rig.window;
        window->SetTimings(timings);
        window->SetParamsToUi(CalibParams());
        window->findChild<QLineEdit*>(QStringLiteral("logDirectoryEdit"))->setText(logs.path());
        base = logs.path() + (outputMode ? QStringLiteral("/00202") : QStringLiteral("/00123"));
    }

    // Jumpers fitted when asked, every other box acknowledged; onQuestion may take the jumper
    // question over (true: it has been dealt with).
    ModalDriver::Step Answer(Texts* texts, std::function<bool(QWidget*)> onQuestion = nullptr)
    {
        return [this, texts, onQuestion](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            const QString text = box ? box->text() : QStringLiteral("<not a message box>");
            texts->push_back(text);
            if (text == jumperQuestion) {
                if (onQuestion && onQuestion(modal))
                    return;
                jig->SetJumpersForCurrent(true);
            }
            ModalDriver::Press(modal, QMessageBox::Ok);
        };
    }

    bool outputMode;
    QTemporaryDir logs;
    CalibFakeBoard board;
    CalibWindowRig rig;
    std::unique_ptr<CalibJig> jig;
    QPointer<CalibrationWidget> window;
    QString base;
};

// A name taken by a directory with something in it: no file can be renamed onto it.
void BlockName(const QString& path)
{
    ASSERT_TRUE(QDir().mkpath(path));
    WriteFile(path + QStringLiteral("/inside"), "x");
}

// Cancel: pressed from the moment the row says until the run ends. CancelAfterItsEnd: pressed
// once the run has ended on its own and posted its end, before the window has seen that end.
// CancelAtQuestion: pressed as a question the run has posted reaches the GUI thread, before it is
// shown, once the row says the run is past its last wait before that question; then until the
// run ends. CancelAtQuestionThenRunAgain: the same, then a new run started at once, before the
// event loop runs again; the new run ends on its own.
enum class Ending { Itself, Cancel, Close, CancelAfterItsEnd, CancelAtQuestion, CancelAtQuestionThenRunAgain };

// What a file of the card holds afterwards: missing, as it was before the run, a directory in
// the way, or the run's log ending with the given line (a prefix of it).
const std::string Missing = "<missing>";
const std::string AsBefore = "<as before>";
const std::string InTheWay = "<directory>";
// The run's log ending with its store line, or with the backup stage's lines that follow it when
// the window closed once the run had gone on to them: a loaded machine may delay the close.
const std::string StoreOrLater = "<store or later>";

struct EndingRow {
    const char* name;
    bool outputMode;
    std::function<void(RunBench&)> arrange;
    Ending ending;
    std::function<bool(RunBench&)> when; // when to cancel or close; a close without it: at the jumper question
    std::string txt;
    std::string incomplete;
    std::string pending;
    bool backup;
    const char* paneNames; // the file the log pane names, after the base name, or nullptr
    // Input-card rows: the lines that end the run's log file, each a prefix, "<base>" for the base
    // name; the lines before them are the run's own, in the order of the first row's whole log.
    std::vector<std::string> lastLines = {};
    bool wholeRun = false; // the run's own lines are all there
    Texts asked = {}; // CancelAtQuestion rows: the questions shown, all before the cancel
};

// Presses Cancel as a question posted by the run is about to be run by the application object,
// the first time the condition holds then: the posted question is still to come, and the run's
// thread has posted it or is about to without waiting on anything first.
class CancelAtQuestion : public QObject {
public:
    CancelAtQuestion(std::function<bool()> posted, std::function<void()> cancel)
        : posted(std::move(posted)), cancel(std::move(cancel))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~CancelAtQuestion() override { QCoreApplication::instance()->removeEventFilter(this); }

    bool Pressed() const { return pressed; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!pressed && watched == QCoreApplication::instance() && event->type() == QEvent::MetaCall && posted()) {
            pressed = true;
            cancel();
        }
        return false;
    }

private:
    std::function<bool()> posted;
    std::function<void()> cancel;
    bool pressed = false;
};

// An input run that succeeds with its whole log, however it comes to its end.
EndingRow WholeInputSuccess(const char* name, Ending ending, std::function<bool(RunBench&)> when)
{
    return {name,     false,   nullptr, ending,  std::move(when),         "Calibration SUCCESS",
            AsBefore, Missing, true,    nullptr, {"Calibration SUCCESS"}, true};
}

std::vector<EndingRow> EndingRows()
{
    const auto firstReading = [](RunBench& b) { return !b.window->PathSlider(0, 3, 0)->isHidden(); };
    const auto storeBegun = [](RunBench& b) { return b.rig.CardUnderCalibration().CalibWritesBegun() > 0; };
    const auto storeEnded = [](RunBench& b) { return b.rig.CardUnderCalibration().CalibWritesEnded() > 0; };
    const auto refuseBackup = [](RunBench& b) {
        b.rig.CardUnderCalibration().RefuseCommand(ReadConfigStartCommand, DeviceFailure);
    };
    const auto blockLog = [](RunBench& b) { BlockName(b.base + ".txt"); };
    // A path's last reading shown: the run fits its readings and asks, with no wait between.
    const auto pathMeasured = [](int path) {
        return [path](RunBench& b) {
            return !b.window->PathSlider(path, CalibrationWidget::NumPoints - 1, 1)->isHidden();
        };
    };
    const std::string later = laterLine.toStdString();
    const std::string refused = backupRefused.toStdString();
    const std::string cancelled = "Calibration process cancelled";
    // From the store on, the GUI thread waits for the run's thread to end without running its
    // event loop: none of what the run posted since is seen yet, its end included.
    const auto ended = [storeBegun](RunBench& b) {
        return storeBegun(b) &&
            Eventually([&]() { return b.window->RunThreadEnded(); }, std::chrono::milliseconds(RunLimitMs));
    };
    return {
        // The whole log of an input run, which the input rows below are checked against.
        WholeInputSuccess("input success", Ending::Itself, nullptr),
        {"failure before the store", false,
         [](RunBench& b) {
             CalibJig::InputError weak;
             weak.gain = 0.25;
             b.jig->SetInputError(false, 4, weak);
         },
         Ending::Itself, nullptr, AsBefore, AsBefore, Missing, false, nullptr},
        {"cancel before the store",
         false,
         nullptr,
         Ending::Cancel,
         firstReading,
         AsBefore,
         later,
         Missing,
         false,
         ".incomplete.txt",
         {"Log of this run kept as <base>.incomplete.txt", cancelled, later}},
        {"window closed before the store", true, nullptr, Ending::Close, nullptr, AsBefore,
         "Fitted gradients:", Missing, false, nullptr},
        {"cancel during or after the store",
         false,
         [](RunBench& b) { b.rig.inputCard.SetBusyPeriod(std::chrono::milliseconds(1500)); },
         Ending::Cancel,
         storeBegun,
         later,
         AsBefore,
         Missing,
         false,
         nullptr,
         {cancelled, later}},
        {"window closed during or after the store", true,
         // Busy until the window is closed (and a while longer), however late the test sees the
         // store's end on a loaded machine.
         [](RunBench& b) { b.rig.outputCard.SetBusyPeriod(std::chrono::milliseconds(RunLimitMs)); }, Ending::Close,
         storeEnded, StoreOrLater, AsBefore, Missing, false, nullptr},
        {"failure after the store", true, refuseBackup, Ending::Itself, nullptr, refused, AsBefore, Missing, false,
         nullptr},
        {"success", true, nullptr, Ending::Itself, nullptr, "Calibration SUCCESS", AsBefore, Missing, true, nullptr},
        {"success with a failed rename", true, blockLog, Ending::Itself, nullptr, InTheWay, AsBefore,
         "Calibration SUCCESS", true, ".txt.partial"},
        {"failure with a failed rename", true,
         [=](RunBench& b) {
             blockLog(b);
             refuseBackup(b);
         },
         Ending::Itself, nullptr, InTheWay, AsBefore, refused, false, ".txt.partial"},
        {"cancel before the store with a failed rename",
         false,
         [](RunBench& b) { BlockName(b.base + ".incomplete.txt"); },
         Ending::Cancel,
         firstReading,
         AsBefore,
         InTheWay,
         later,
         false,
         ".txt.partial",
         {"cannot keep the log as <base>.incomplete.txt (", cancelled, later}},
        // A run already ended when Cancel is pressed is reported as it ended, once.
        WholeInputSuccess("cancel after a success", Ending::CancelAfterItsEnd, ended),
        {"cancel after a failure after the store",
         false,
         refuseBackup,
         Ending::CancelAfterItsEnd,
         ended,
         refused,
         AsBefore,
         Missing,
         false,
         nullptr,
         {refused},
         true},
        // A question the cancelled run posted is never shown: nobody waits for its answer.
        {"cancel as the jumper question is posted",
         true,
         nullptr,
         Ending::CancelAtQuestion,
         pathMeasured(0),
         AsBefore,
         later,
         Missing,
         false,
         ".incomplete.txt",
         {},
         false,
         {}},
        {"cancel as the retry question is posted",
         true,
         [](RunBench& b) {
             CalibJig::OutputError strong;
             strong.gain = 4.0;
             b.jig->SetOutputError(true, 13, strong);
         },
         Ending::CancelAtQuestion,
         pathMeasured(1),
         AsBefore,
         later,
         Missing,
         false,
         ".incomplete.txt",
         {},
         false,
         {jumperQuestion}},
        // ... nor in the next run, which asks its own.
        {"run again after a cancel as the jumper question is posted",
         true,
         nullptr,
         Ending::CancelAtQuestionThenRunAgain,
         pathMeasured(0),
         "Calibration SUCCESS",
         cancelled,
         Missing,
         true,
         nullptr,
         {},
         false,
         {jumperQuestion}},
    };
}

void ExpectFile(const QString& path, const std::string& expected, const QByteArray& before, bool outputMode)
{
    SCOPED_TRACE(path.toStdString());
    if (expected == Missing) {
        EXPECT_FALSE(QFileInfo::exists(path));
    } else if (expected == AsBefore) {
        EXPECT_EQ(before, ReadFile(path));
    } else if (expected == InTheWay) {
        EXPECT_TRUE(QFileInfo(path).isDir());
    } else {
        const QByteArray log = ReadFile(path);
        // The whole log of this run, from its first stage on.
        EXPECT_TRUE(
            log.startsWith(outputMode ? "Calibrating voltage generation...\n" : "Calibrating voltage measurement...\n"))
            << log.left(80).toStdString();
        if (expected == StoreOrLater) {
            QByteArray upToStore = log;
            // Busy notices come after the backup's first line: taken off first.
            for (const QByteArray& later :
                 {QByteArray("Card still busy...\n"), QByteArray("Creating backup of card's configuration...\n")})
                while (upToStore.endsWith("\n" + later))
                    upToStore.chop(later.size());
            EXPECT_EQ(QByteArray("Storing calibration data to card..."), LastLine(upToStore))
                << LastLine(log).toStdString();
        } else {
            EXPECT_TRUE(LastLine(log).startsWith(QByteArray::fromStdString(expected))) << LastLine(log).toStdString();
        }
    }
}

// The log file that took the run's lines.
QString RunLogOf(const EndingRow& row, const QString& base)
{
    return row.pending != Missing ? base + ".txt.partial"
        : row.txt != AsBefore     ? base + ".txt"
                                  : base + ".incomplete.txt";
}

// The log holds the run's own lines in the order of the reference (all of them for a whole run),
// then the row's last lines. A cancel pressed repeatedly and a busy card add lines of their own
// among the run's. An empty reference is taken from this log.
void ExpectRunLog(const QByteArray& log, const EndingRow& row, const QString& base, std::vector<std::string>* reference)
{
    std::vector<std::string> lines;
    for (const QByteArray& line : log.split('\n'))
        lines.push_back(line.toStdString());
    if (!lines.empty() && lines.back().empty())
        lines.pop_back();
    // On a failure: the line, and the end of the log up to it.
    const auto around = [&lines](std::size_t at) {
        std::string shown;
        for (std::size_t i = at > 6 ? at - 6 : 0; i <= at && i < lines.size(); ++i)
            shown += "\n  " + std::to_string(i) + ": " + lines[i].substr(0, 60);
        return shown;
    };
    ASSERT_GE(lines.size(), row.lastLines.size()) << around(lines.size());
    const std::size_t own = lines.size() - row.lastLines.size();
    for (std::size_t i = 0; i < row.lastLines.size(); ++i) {
        std::string expected = row.lastLines[i];
        const std::size_t at = expected.find("<base>");
        if (at != std::string::npos)
            expected.replace(at, 6, base.toStdString());
        EXPECT_EQ(0u, lines[own + i].rfind(expected, 0)) << "expected " << expected << around(own + i);
    }
    std::vector<std::size_t> ownLines; // indexes into lines
    for (std::size_t i = 0; i < own; ++i)
        if (lines[i] != "Calibration cancel not immediately successful." && lines[i] != "Card still busy...")
            ownLines.push_back(i);
    if (reference->empty()) {
        for (std::size_t i : ownLines)
            reference->push_back(lines[i]);
        return;
    }
    for (std::size_t n = 0; n < ownLines.size(); ++n) {
        ASSERT_LT(n, reference->size()) << "more lines than the run's" << around(ownLines[n]);
        ASSERT_EQ((*reference)[n], lines[ownLines[n]]) << around(ownLines[n]);
    }
    if (row.wholeRun) {
        EXPECT_EQ(reference->size(), ownLines.size()) << "missing: " << (*reference)[ownLines.size()];
    }
}

} // namespace

TEST(CalibrationRunEnding, EachWayARunEndsLeavesItsLogFiles)
{
    std::vector<std::string> inputRunLines; // taken from the first row
    for (const EndingRow& row : EndingRows()) {
        SCOPED_TRACE(row.name);
        RunBench bench(row.outputMode);
        ASSERT_TRUE(bench.window);
        const QString base = bench.base;
        if (row.arrange)
            row.arrange(bench);
        if (!QFileInfo::exists(base + ".txt"))
            WriteFile(base + ".txt", previousLog);
        if (!QFileInfo::exists(base + ".incomplete.txt"))
            WriteFile(base + ".incomplete.txt", olderIncomplete);

        Texts texts;
        const auto closeAtQuestion = [&](QWidget*) {
            if (row.ending != Ending::Close || row.when)
                return false;
            delete bench.window.data();
            return true;
        };
        QString pane;
        bool endShownByCancel = false;
        std::optional<CancelAtQuestion> atQuestion;
        if (row.ending == Ending::CancelAtQuestion)
            atQuestion.emplace([&]() { return bench.window && row.when(bench); },
                               [&]() { bench.window->on_cancelCalibrateButton_pressed(); });
        if (row.ending == Ending::CancelAtQuestionThenRunAgain)
            atQuestion.emplace([&]() { return bench.window && row.when(bench); },
                               [&]() {
                                   // Until the run has ended, so that the next may start.
                                   do
                                       bench.window->on_cancelCalibrateButton_pressed();
                                   while (!RunEnded(bench.window));
                                   bench.window->on_calibrateButton_pressed();
                               });
        {
            ModalDriver driver(std::vector<ModalDriver::Step>(4, bench.Answer(&texts, closeAtQuestion)), RunLimitMs);
            bench.window->on_calibrateButton_pressed();
            bool cancelling = false;
            ASSERT_TRUE(WaitUntil(
                [&]() {
                    if (!bench.window)
                        return true;
                    switch (row.ending) {
                    case Ending::Itself:
                        return RunEnded(bench.window);
                    case Ending::Close:
                        if (row.when && row.when(bench)) {
                            // A card kept busy stays so while the window goes, then the run's
                            // watchdog restore gets through well within its limit.
                            bench.rig.CardUnderCalibration().EndBusyIn(StillBusyAfterClose);
                            delete bench.window.data();
                            return true;
                        }
                        return false;
                    case Ending::Cancel:
                        // In the input store a cancel cannot stop the run at once: press until it ends.
                        cancelling = cancelling || row.when(bench);
                        if (cancelling)
                            bench.window->on_cancelCalibrateButton_pressed();
                        return cancelling && RunEnded(bench.window);
                    case Ending::CancelAtQuestion:
                        // Pressed again should the first not have ended the run at once.
                        if (!atQuestion->Pressed() || RunEnded(bench.window))
                            return atQuestion->Pressed();
                        bench.window->on_cancelCalibrateButton_pressed();
                        return RunEnded(bench.window);
                    case Ending::CancelAtQuestionThenRunAgain:
                        return atQuestion->Pressed() && RunEnded(bench.window);
                    case Ending::CancelAfterItsEnd:
                        if (!row.when(bench))
                            return false;
                        // Still without the event loop: only the cancel delivers what the run posted.
                        bench.window->on_cancelCalibrateButton_pressed();
                        endShownByCancel = RunEnded(bench.window);
                        return true;
                    }
                    return false;
                },
                RunLimitMs))
                << QStringList(texts.begin(), texts.end()).join(QStringLiteral(" | ")).toStdString();
            if (bench.window) {
                // Whatever the ended thread posted, then a line logged after the run.
                QCoreApplication::sendPostedEvents();
                if (row.ending == Ending::Cancel || row.ending == Ending::CancelAtQuestion)
                    bench.window->AddLogLine(QString::fromLatin1(laterLine));
                pane = Pane(bench.window);
            }
        }
        EXPECT_EQ(row.ending != Ending::Close, !bench.window.isNull());
        if (row.ending == Ending::CancelAtQuestion || row.ending == Ending::CancelAtQuestionThenRunAgain) {
            // Whatever else the cancelled run posted has been run by now, its question included.
            EXPECT_TRUE(atQuestion->Pressed());
            EXPECT_EQ(row.asked, texts);
        }
        if (row.ending == Ending::Cancel || row.ending == Ending::CancelAtQuestion) {
            // The cancel is logged, in the log the later line went to.
            EXPECT_TRUE(pane.contains(QStringLiteral(": Calibration process cancelled\n")));
            EXPECT_TRUE(ReadFile(RunLogOf(row, base)).contains("\nCalibration process cancelled\n"));
        }
        if (row.ending == Ending::CancelAfterItsEnd) {
            // The end is shown once, as the run ended, by the cancel itself; an error box only for
            // an error.
            EXPECT_TRUE(endShownByCancel);
            EXPECT_FALSE(pane.contains(QStringLiteral("Calibration process cancelled")))
                << pane.right(400).toStdString();
            EXPECT_EQ(1, pane.count(QStringLiteral(": ") + QString::fromStdString(row.lastLines.back())))
                << pane.right(400).toStdString();
            EXPECT_EQ(row.backup ? Texts{} : Texts{backupRefused}, texts);
        }
        if (!row.lastLines.empty())
            ExpectRunLog(ReadFile(RunLogOf(row, base)), row, base, &inputRunLines);
        ExpectFile(base + ".txt", row.txt, previousLog, row.outputMode);
        ExpectFile(base + ".incomplete.txt", row.incomplete, olderIncomplete, row.outputMode);
        ExpectFile(base + ".txt.partial", row.pending, QByteArray(), row.outputMode);
        EXPECT_EQ(row.backup, QFileInfo::exists(base + ".dat"));
        if (row.paneNames) {
            const QString named = QStringLiteral(" ") + base + QString::fromLatin1(row.paneNames);
            EXPECT_TRUE(pane.contains(named + QStringLiteral("\n")) || pane.endsWith(named))
                << pane.right(400).toStdString();
        }
    }
}

namespace {

// The shipped bound of the watchdog put-back that ends a run is 10 s, against cards busy 5, 15
// and 25 s after their store; the tests keep the ratios.
constexpr unsigned BoundMs = 2000;
// How late a loaded machine may run the simulated card's thread.
constexpr int CardThreadLateMs = 1000;

CalibTimings BoundedTimings()
{
    CalibTimings timings = FastTimings();
    timings.busyLimitMs = BoundMs;
    return timings;
}

const struct {
    const char* name;
    unsigned busyMs;
} busyCards[] = {{"busy 5 s", BoundMs / 2}, {"busy 15 s", BoundMs * 3 / 2}, {"busy 25 s", BoundMs * 5 / 2}};

unsigned short WatchdogDelay(CalibSimCard& card)
{
    return card.HoldingRegister(KorvanelRegisters::WatchdogDelayUntilBusOff);
}

} // namespace

TEST(CalibrationRunEnding, TheWatchdogIsBackAfterTheStoreHoweverLongTheCardStaysBusy)
{
    for (const auto& busy : busyCards) {
        SCOPED_TRACE(busy.name);
        RunBench bench(true, BoundedTimings());
        bench.rig.outputCard.SetBusyPeriod(std::chrono::milliseconds(busy.busyMs));
        Texts texts;
        {
            ModalDriver driver({bench.Answer(&texts), bench.Answer(&texts)}, RunLimitMs);
            bench.window->on_calibrateButton_pressed();
            ASSERT_TRUE(WaitUntil([&]() { return RunEnded(bench.window); }, RunLimitMs));
        }
        EXPECT_EQ(Texts{jumperQuestion}, texts);
        EXPECT_EQ(CalibSimCard::DefaultWatchdogDelay, WatchdogDelay(bench.rig.outputCard));
        EXPECT_EQ(QByteArray("Calibration SUCCESS"), LastLine(ReadFile(bench.base + ".txt")));
        EXPECT_TRUE(QFileInfo::exists(bench.base + ".dat"));
    }
}

// Closed while the card is busy after its store: one round of tries, bounded, under the wait
// cursor; a delay left off is said in the run's log file, since the window is gone.
TEST(CalibrationRunEnding, ClosingWhileTheCardIsBusyPutsTheWatchdogBackWithinTheBound)
{
    for (const auto& busy : busyCards) {
        SCOPED_TRACE(busy.name);
        RunBench bench(true, BoundedTimings());
        CalibSimCard& card = bench.rig.outputCard;
        // Busy until the close begins, then for the row's period: a loaded machine that is slow
        // to close must not let the run put the delay back itself first.
        card.SetBusyPeriod(std::chrono::milliseconds(RunLimitMs));
        // The cursor each put-back write of the close met: the GUI thread is blocked in the
        // destructor by then, so nothing changes the cursor while the card's thread looks at it.
        std::atomic<bool> closing{false};
        std::vector<int> cursors;
        std::vector<std::chrono::steady_clock::time_point> tries;
        card.WatchRequests([&closing, &cursors, &tries](unsigned char function, const Bytes& data) {
            if (closing && IsRestoreWrite(function, data)) {
                const QCursor* cursor = QGuiApplication::overrideCursor();
                cursors.push_back(cursor ? cursor->shape() : -1);
                tries.push_back(std::chrono::steady_clock::now());
            }
            return false;
        });
        Texts texts;
        qint64 closeMs = -1;
        {
            ModalDriver driver({bench.Answer(&texts), bench.Answer(&texts)}, RunLimitMs);
            bench.window->on_calibrateButton_pressed();
            ASSERT_TRUE(WaitUntil([&]() { return card.CalibWritesEnded() > 0; }, RunLimitMs));
            card.EndBusyIn(std::chrono::milliseconds(busy.busyMs));
            closing = true;
            QElapsedTimer clock;
            clock.start();
            delete bench.window.data();
            closeMs = clock.elapsed();
        }
        ::testing::Test::RecordProperty(std::string("closeMs ") + busy.name, std::to_string(closeMs));
        card.WatchRequests(nullptr);
        EXPECT_EQ(Texts{jumperQuestion}, texts);
        EXPECT_EQ(nullptr, QGuiApplication::overrideCursor());
        ASSERT_FALSE(cursors.empty());
        EXPECT_EQ(int(Qt::WaitCursor), cursors.back());
        // The tries end within the bound and the reply the close met, as the card saw them: its
        // thread may see the last try up to a second late on a loaded machine. A round that went
        // on past its bound is also caught below, by the delay put back. The threads' teardown
        // after the round can take a second or two more: the close is only kept from hanging.
        const auto triesMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(tries.back() - tries.front()).count();
        EXPECT_LT(triesMs, static_cast<long>(BoundMs) + ReplyTimeMs + CardThreadLateMs);
        EXPECT_LT(closeMs, qint64(BoundMs) + ReplyTimeMs + 5000);
        const QByteArray log = ReadFile(bench.base + ".txt");
        EXPECT_TRUE(log.contains("Storing calibration data to card...\n"));
        EXPECT_FALSE(QFileInfo::exists(bench.base + ".dat"));
        if (busy.busyMs < BoundMs) {
            EXPECT_EQ(CalibSimCard::DefaultWatchdogDelay, WatchdogDelay(card));
            EXPECT_EQ(QByteArray("Storing calibration data to card..."), LastLine(log));
        } else {
            EXPECT_GE(closeMs, qint64(BoundMs) - FastTimings().busyRetryPauseMs);
            EXPECT_EQ(0, WatchdogDelay(card));
            EXPECT_EQ(QByteArray("the watchdog delay could not be put back to 30 s: node returned an error: device "
                                 "busy"),
                      LastLine(log));
        }
    }
}

namespace {

// Every entry under the folder, with each file's size and contents, in name order.
std::vector<std::string> Listing(const QString& folder)
{
    std::vector<std::string> entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo entry(it.next());
        const std::string name = QDir(folder).relativeFilePath(entry.filePath()).toStdString();
        if (entry.isDir())
            entries.push_back(name + "/");
        else
            entries.push_back(name + " (" + std::to_string(entry.size()) +
                              " bytes): " + ReadFile(entry.filePath()).toStdString());
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

} // namespace

// A card without a serial number shares its file names with every other such card: the run
// refuses to replace the earlier card's backup, its incomplete log or a log kept under its
// pending name, and names the file. A log kept under the pending name after a failed rename is
// the record of a run that wrote tables into the card: no run replaces it, overwrite or not. A
// folder at such a name refuses the run as a file would. A refused run leaves the folder as it
// was.
TEST(CalibrationRunEnding, ARunLeavesAnEarlierCardsFilesAndAKeptPendingLogAlone)
{
    const struct {
        const char* present;
        unsigned short serial;
        bool folder; // a folder at the name, with a file in it
    } cases[] = {{".dat", 0, false},
                 {".txt.partial", 0, false},
                 {".incomplete.txt", 0, false},
                 {".txt.partial", 123, false},
                 {".txt.partial", 123, true},
                 {".txt.partial", 0, true},
                 {".txt", 0, true},
                 {".dat", 0, true},
                 {".incomplete.txt", 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.folder ? "folder " : "") + c.present + " for serial " + std::to_string(c.serial));
        QTemporaryDir logs;
        CalibFakeBoard board;
        CalibWindowRig rig(false, c.serial);
        rig.Open(board.Roots());
        CalibrationWidget* window = rig.window;
        window->findChild<QLineEdit*>(QStringLiteral("logDirectoryEdit"))->setText(logs.path());
        window->findChild<QCheckBox*>(QStringLiteral("overwriteLogsCheckbox"))->setChecked(true);
        const QString file =
            logs.path() + QStringLiteral("/%1").arg(c.serial, 5, 10, QLatin1Char('0')) + QString::fromLatin1(c.present);
        if (c.folder)
            BlockName(file);
        else
            WriteFile(file, "earlier card\n");
        // Another card's log beside it, which no run touches.
        WriteFile(logs.path() + QStringLiteral("/00077.txt"), "another card\n");
        const std::vector<std::string> before = Listing(logs.path());
        bool prepared = true;
        const Texts texts = WithBoxes([&]() { prepared = window->PrepareLogFile(); },
                                      c.serial == 0 ? std::vector<int>{QMessageBox::No, QMessageBox::Ok}
                                                    : std::vector<int>{QMessageBox::Ok});
        EXPECT_FALSE(prepared);
        Texts expected;
        if (c.serial == 0)
            expected.push_back(QStringLiteral("Serial Number in card is not set. Set now?"));
        expected.push_back(std::string(c.present) == CalibRunLog::LogSuffix
                               ? QString::fromLatin1(CalibRunLog::ExistsText)
                               : QStringLiteral("File ") + file + QStringLiteral(" already exists. Remove or rename."));
        EXPECT_EQ(expected, texts);
        EXPECT_TRUE(window->LogFileBase().empty());
        if (!c.folder) {
            EXPECT_EQ(QByteArray("earlier card\n"), ReadFile(file));
        }
        EXPECT_EQ(before, Listing(logs.path()));
    }
}

// Pictures for looking at: the window after a cancelled run, whose pane says where its log is
// kept, and the refusal of a card without serial number. Written only when KORVANEL_SHOTS_DIR
// names a folder.
TEST(CalibrationRunEnding, PicturesOfAKeptLogAndARefusal)
{
    const QString dir = qEnvironmentVariable("KORVANEL_SHOTS_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "KORVANEL_SHOTS_DIR not set";
    {
        RunBench bench(false);
        Texts texts;
        ModalDriver driver({bench.Answer(&texts)}, RunLimitMs);
        bench.window->on_calibrateButton_pressed();
        ASSERT_TRUE(WaitUntil([&]() { return !bench.window->PathSlider(0, 3, 0)->isHidden(); }, RunLimitMs));
        ASSERT_TRUE(WaitUntil([&]() {
            bench.window->on_cancelCalibrateButton_pressed();
            return RunEnded(bench.window);
        }));
        QCoreApplication::sendPostedEvents();
        EXPECT_TRUE(bench.window->grab().save(dir + QStringLiteral("/calibration-cancelled-run.png")));
    }
    QTemporaryDir logs;
    CalibFakeBoard board;
    CalibWindowRig rig(false, 0);
    rig.Open(board.Roots());
    rig.window->findChild<QLineEdit*>(QStringLiteral("logDirectoryEdit"))->setText(logs.path());
    WriteFile(logs.path() + QStringLiteral("/00000.incomplete.txt"), "earlier card\n");
    Texts texts;
    bool saved = false;
    {
        ModalDriver driver({::Answer(&texts, QMessageBox::No), [&](QWidget* modal) {
                                saved = modal->grab().save(dir + QStringLiteral("/calibration-serial-0-refused.png"));
                                ModalDriver::Press(modal, QMessageBox::Ok);
                            }});
        EXPECT_FALSE(rig.window->PrepareLogFile());
    }
    EXPECT_TRUE(saved);
}
