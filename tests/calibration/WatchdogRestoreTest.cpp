#include "calibration/OutputCalibRun.h"
#include "calibration/OutputCalibSequence.h"
#include "card/KorvanelCommsCommon.h"
#include "card/KorvanelRegisterMap.h"
#include "tests/calibration/CalibTestDoubles.h"
#include "tests/support/CalibBench.h"
#include "tests/support/CalibRunOutcome.h"

#include <boost/thread/thread.hpp>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>

// Putting the Output Card's watchdog delay back after its store, while the card answers busy for
// a while: the normal put-back waits the busy time out, every way out makes one round of tries,
// and a run ended by an interruption makes one bounded round.

namespace {

using Bytes = std::vector<unsigned char>;
using Clock = std::chrono::steady_clock;

constexpr unsigned short SavedDelay = CalibSimCard::DefaultWatchdogDelay;
constexpr unsigned char WriteSingleRegister = 6;
constexpr int ReplyTimeMs = 500; // the datalink's reply timeout
// The shipped bound is 10 s against busy times of 5, 15 and 25 s; the tests keep the ratios.
constexpr unsigned BoundMs = 2000;
const std::vector<unsigned short> offThenBack{0, SavedDelay};
const std::vector<unsigned short> leftOff{0};
const std::string notPutBack = "the watchdog delay could not be put back to 30 s: ";
const std::string busyText = "node returned an error: device busy";
const std::string failureText = "node returned an error: device failure";

unsigned Word(const Bytes& data, std::size_t at)
{
    return data.size() >= at + 2 ? static_cast<unsigned>(data[at] << 8 | data[at + 1]) : 0xFFFFFFFFu;
}

bool IsRestoreWrite(unsigned char function, const Bytes& data)
{
    return function == WriteSingleRegister && Word(data, 0) == KorvanelRegisters::WatchdogDelayUntilBusOff &&
        Word(data, 2) == SavedDelay;
}

// The end of the calibration write (maker's command 6 with 1), as a whole request frame.
bool IsEndOfCalibrationWrite(const Bytes& frame)
{
    return frame.size() >= 6 && frame[1] == 100 && frame[3] == 0 && frame[4] == 6 && frame[5] == 1;
}

class BusyCardBench {
public:
    BusyCardBench() : bench(CalibBench::Mode::Outputs)
    {
        // The measuring Input Card is calibrated for the ideal jig.
        bench.inputCard.SetEntry(0, std::vector<float>(16, 0.0f));
        bench.inputCard.SetEntry(1, std::vector<float>(16, 0.01f));
        bench.inputCard.SetEntry(2, std::vector<float>(16, 0.0f));
        bench.inputCard.SetEntry(3, std::vector<float>(16, 0.02f));
        questions.onJumpers = [this] {
            bench.jig->SetJumpersForCurrent(true);
            return true;
        };
        timings = FastTimings();
        timings.busyLimitMs = BoundMs;
    }

    CalibRunOutcome Run()
    {
        return RunCalibStagesOnBench("initialising", [&](std::string& stage) {
            KorvanelCommsCommon inputCard(&bench.inputModbus);
            KorvanelCommsCommon outputCard(&bench.outputModbus);
            OutputCalibRun run(&reporter, &inputCard, &outputCard, timings);
            RunOutputCalibStages(run, CalibParams(), CalibJitterLimits(), questions, stage);
        });
    }

    std::vector<unsigned short> WatchdogWrites() const
    {
        return bench.outputCard.WritesTo(KorvanelRegisters::WatchdogDelayUntilBusOff);
    }

    std::vector<std::string> FailureLines() const
    {
        std::vector<std::string> found;
        for (const std::string& line : reporter.Lines())
            if (line.find("the watchdog delay could not be put back") != std::string::npos)
                found.push_back(line);
        return found;
    }

    CalibBench bench;
    RecordingReporter reporter;
    ScriptedQuestions questions;
    CalibTimings timings;
};

struct BusyCase {
    const char* name;
    unsigned busyMs;
};

// 5, 15 and 25 s against the shipped 10 s bound.
const BusyCase busyCases[] = {
    {"half the bound", BoundMs / 2}, {"one and a half", BoundMs * 3 / 2}, {"two and a half", BoundMs * 5 / 2}};

} // namespace

TEST(WatchdogRestore, TheNormalPutBackWaitsOutTheBusyCardHoweverLong)
{
    for (const BusyCase& c : busyCases) {
        SCOPED_TRACE(c.name);
        BusyCardBench output;
        output.bench.outputCard.SetBusyPeriod(std::chrono::milliseconds(c.busyMs));
        EXPECT_EQ("ok", output.Run().outcome);
        EXPECT_EQ(offThenBack, output.WatchdogWrites());
        EXPECT_EQ(SavedDelay, output.bench.outputCard.HoldingRegister(KorvanelRegisters::WatchdogDelayUntilBusOff));
        EXPECT_TRUE(output.FailureLines().empty());
    }
}

// One round of tries however the run ends, and the run's text tells what that round achieved: a
// failed put-back is never followed by a second one that leaves the text wrong.
TEST(WatchdogRestore, EachWayOutMakesOneRoundAndItsTextTellsTheOutcome)
{
    const std::string store = "error while storing calibration data to card: ";
    const struct {
        const char* name;
        std::function<void(BusyCardBench&)> arrange;
        std::string outcome; // a regular expression
        std::vector<unsigned short> watchdogWrites;
    } cases[] = {
        {"store refused, watchdog back",
         [](BusyCardBench& o) { o.bench.outputCard.RefuseCommand(7, CalibSimCard::SlaveFailure); }, store + failureText,
         offThenBack},
        {"store refused, put-back refused once",
         [](BusyCardBench& o) {
             o.bench.outputCard.RefuseCommand(7, CalibSimCard::SlaveFailure);
             o.bench.outputCard.FailNextRequest(IsRestoreWrite, CalibSimCard::SlaveFailure);
         },
         store + failureText + "; " + notPutBack + failureText, leftOff},
        {"put-back after a good store refused once",
         [](BusyCardBench& o) { o.bench.outputCard.FailNextRequest(IsRestoreWrite, CalibSimCard::SlaveFailure); },
         store + notPutBack + failureText, leftOff},
        {"end of the store unanswered, card busy past the bound",
         [](BusyCardBench& o) {
             o.bench.outputLine.DropReplyOnce(IsEndOfCalibrationWrite);
             o.bench.outputCard.SetBusyPeriod(std::chrono::milliseconds(BoundMs * 5 / 2));
         },
         store + "No reply from node; " + notPutBack + busyText, leftOff},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BusyCardBench output;
        c.arrange(output);
        std::vector<Clock::time_point> tries;
        output.bench.outputCard.WatchRequests([&tries](unsigned char function, const Bytes& data) {
            if (IsRestoreWrite(function, data))
                tries.push_back(Clock::now());
            return false;
        });
        const CalibRunOutcome result = output.Run();
        output.bench.outputCard.WatchRequests(nullptr);
        EXPECT_TRUE(std::regex_match(result.outcome, std::regex(c.outcome))) << result.outcome;
        EXPECT_EQ(c.watchdogWrites, output.WatchdogWrites());
        // The failure is in the run's error; no second line says it again.
        EXPECT_TRUE(output.FailureLines().empty());
        ASSERT_FALSE(tries.empty());
        EXPECT_LE(std::chrono::duration_cast<std::chrono::milliseconds>(tries.back() - tries.front()).count(),
                  static_cast<long>(BoundMs));
    }
}

// A cancel or a closed window while the card is busy after its store: one round of busy retries
// with interruption disabled, bounded, and a log line when the delay is left off.
TEST(WatchdogRestore, AnInterruptedPutBackMakesOneBoundedRound)
{
    for (const BusyCase& c : busyCases) {
        SCOPED_TRACE(c.name);
        BusyCardBench output;
        output.bench.outputCard.SetBusyPeriod(std::chrono::milliseconds(c.busyMs));
        std::vector<Clock::time_point> tries;
        output.bench.outputCard.WatchRequests([&tries](unsigned char function, const Bytes& data) {
            if (IsRestoreWrite(function, data))
                tries.push_back(Clock::now());
            return false;
        });
        CalibRunOutcome result;
        boost::thread calibration([&] { result = output.Run(); });
        ASSERT_TRUE(output.bench.outputCard.WaitFor(
            [](const CalibSimCard& card) { return card.CalibWritesEnded() > 0; }, std::chrono::seconds(60)));
        const Clock::time_point interrupted = Clock::now();
        calibration.interrupt();
        calibration.join();
        const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - interrupted).count();
        output.bench.outputCard.WatchRequests(nullptr);
        ::testing::Test::RecordProperty(std::string("interruptedMs ") + c.name, std::to_string(tookMs));
        ASSERT_FALSE(tries.empty());
        const auto triesMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(tries.back() - tries.front()).count();
        EXPECT_EQ("interrupted", result.outcome);
        // The tries end within the bound and the reply the interruption met. The threads' teardown
        // after the round can take a second or two more on a loaded machine: the join is only kept
        // from hanging.
        EXPECT_LT(triesMs, static_cast<long>(BoundMs) + ReplyTimeMs);
        EXPECT_LT(tookMs, static_cast<long>(BoundMs) + ReplyTimeMs + 5000);
        if (c.busyMs < BoundMs) {
            EXPECT_EQ(offThenBack, output.WatchdogWrites());
            EXPECT_TRUE(output.FailureLines().empty());
        } else {
            EXPECT_GE(tookMs, static_cast<long>(BoundMs - FastTimings().busyRetryPauseMs));
            EXPECT_EQ(leftOff, output.WatchdogWrites());
            EXPECT_EQ(std::vector<std::string>{notPutBack + busyText}, output.FailureLines());
        }
    }
}
