/*
 * Runs the output-card calibration with the Input Card as the measuring instrument.
 * CalibrateInputCard first gives that card tables that undo the bench's input errors exactly.
 * OutputBench bundles the settings, bench, reporter and scripted questions, and its jumper answer
 * fits the jumpers on the jig. The tests check the stored output lines and the last codes left on
 * the outputs. They check that the watchdog delay is written to 0 and then back to its saved value
 * however the run ends. They check what a cancel does, and that refused runs write nothing to
 * either card.
 */
#include "calibration/OutputCalibSequence.h"

#include "calibration/CalibLogText.h"
#include "calibration/OutputCalibRun.h"
#include "card/KorvanelCommsCommon.h"
#include "card/KorvanelRegisterMap.h"
#include "tests/calibration/CalibBenchExpect.h"
#include "tests/calibration/CalibTestDoubles.h"
#include "tests/support/CalibBench.h"
#include "tests/support/CalibRunOutcome.h"

#include <boost/thread/thread.hpp>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace CalibBenchExpect;
using Settings = CalibJig::Settings;
using Bytes = std::vector<unsigned char>;
using RunResult = CalibRunOutcome;

// The delay the card starts with. Every run that gets past initialising is expected to write 0 and
// then this value back.
constexpr unsigned short SavedDelay = CalibSimCard::DefaultWatchdogDelay;
const std::vector<unsigned short> offThenBack{0, SavedDelay};

// The Input Card's own calibration that undoes the bench's input errors exactly.
void CalibrateInputCard(CalibBench& bench, const Settings& settings)
{
    for (unsigned table = 0; table < 4; ++table) {
        // Tables 2 and 3 are the current tables, at 50 counts per mA; tables 0 and 1 are voltage,
        // at 100 counts per volt.
        const bool current = table >= 2;
        const double scale = current ? 50.0 : 100.0;
        std::vector<float> values;
        for (unsigned i = 0; i < 16; ++i) {
            const CalibJig::InputError& e = (current ? settings.currentInputs : settings.voltageInputs)[i];
            values.push_back(
                static_cast<float>(table % 2 == 0 ? -e.offset / (scale * e.gain) : 1.0 / (scale * e.gain)));
        }
        bench.inputCard.SetEntry(table, values);
    }
}

class OutputBench {
public:
    explicit OutputBench(const Settings& settings = Settings())
        : settings(settings), bench(CalibBench::Mode::Outputs, settings)
    {
        CalibrateInputCard(bench, settings);
        // Answers yes only after fitting the jumpers on the jig, as an operator would, so the
        // current measurements that follow are valid.
        questions.onJumpers = [this] {
            bench.jig->SetJumpersForCurrent(true);
            return true;
        };
    }

    // One output-card run, as the calibration thread drives it.
    RunResult Run(const CalibParams& params = CalibParams(), const CalibTimings& timings = FastTimings(),
                  ModbusMasterDatalink* measuring = nullptr, ModbusMasterDatalink* calibrated = nullptr)
    {
        // The run starts in the "initialising" stage, so the refused-card errors and the
        // code-range errors are reported under it.
        return RunCalibStagesOnBench("initialising", [&](std::string& stage) {
            KorvanelCommsCommon inputCard(measuring ? measuring : &bench.inputModbus);
            KorvanelCommsCommon outputCard(calibrated ? calibrated : &bench.outputModbus);
            OutputCalibRun run(&reporter, &inputCard, &outputCard, timings);
            CalibJitterLimits jitter;
            RunOutputCalibStages(run, params, jitter, questions, stage);
        });
    }

    Settings settings;
    CalibBench bench;
    RecordingReporter reporter;
    ScriptedQuestions questions;
};

// Errors on every input and every output, so both the Input Card's correction and the output fit
// are exercised.
Settings KnownErrors()
{
    Settings settings;
    for (unsigned i = 0; i < 16; ++i) {
        settings.voltageInputs[i] = {0.97 + 0.004 * i, 2.0 - 0.3 * i, 0.0};
        settings.currentInputs[i] = {1.03 - 0.002 * i, -1.5 + 0.2 * i, 0.0};
        settings.voltageOutputs[i] = {0.98 + 0.003 * i, -0.05 + 0.007 * i};
        settings.currentOutputs[i] = {1.02 - 0.002 * i, 0.1 - 0.01 * i};
    }
    return settings;
}

// A write-single-register request (function 6): byte 1 is the function, bytes 2-3 the register and
// bytes 4-5 the value, both big-endian.
bool IsWatchdogWrite(const Bytes& frame, unsigned value)
{
    return frame.size() >= 6 && frame[1] == 6 &&
        (frame[2] << 8 | frame[3]) == KorvanelRegisters::WatchdogDelayUntilBusOff &&
        (frame[4] << 8 | frame[5]) == static_cast<int>(value);
}

} // namespace

TEST(OutputCalibSequence, IdealAndKnownErrorBenchesStoreTheLinesOfTheOutputs)
{
    const struct {
        const char* name;
        Settings settings;
    } benches[] = {{"ideal", Settings()}, {"known errors", KnownErrors()}};
    const CalibParams params;
    for (const auto& b : benches) {
        SCOPED_TRACE(b.name);
        OutputBench output(b.settings);
        const RunResult result = output.Run(params);
        ASSERT_EQ("ok", result.outcome);
        EXPECT_EQ(1, output.questions.jumperQuestions);
        // Exactly two writes to the watchdog register, 0 and then the saved delay, in that order.
        EXPECT_EQ(offThenBack, output.bench.outputCard.WritesTo(KorvanelRegisters::WatchdogDelayUntilBusOff));

        const struct {
            int path;
            unsigned start;
            double realA, realB;
        } paths[] = {{0, 0, params.voltsA, params.voltsB}, {1, 12, params.milliAmpsA, params.milliAmpsB}};
        for (const auto& p : paths) {
            const bool current = p.path == 1;
            const std::vector<float> intercepts = output.bench.outputCard.Entry(current ? 2 : 0);
            const std::vector<float> gradients = output.bench.outputCard.Entry(current ? 3 : 1);
            const double codeA = TheoreticalRawForOutputPath(p.path, p.realA);
            const double codeB = TheoreticalRawForOutputPath(p.path, p.realB);
            for (unsigned i = 0; i < 16; ++i) {
                SCOPED_TRACE("path " + std::to_string(p.path) + " output " + std::to_string(i + 1));
                if (i < p.start) {
                    EXPECT_EQ(0.0f, intercepts[i]);
                    EXPECT_EQ(0.0f, gradients[i]);
                    continue;
                }
                const CalibJig::OutputError& e = (current ? b.settings.currentOutputs : b.settings.voltageOutputs)[i];
                // The jig drives real = gain·code/scale + offset at 400 counts per volt or 200 per
                // mA. The stored intercept should therefore be the offset and the gradient
                // gain/scale.
                const double scale = current ? 200.0 : 400.0;
                const double realA = e.gain * codeA / scale + e.offset;
                const double realB = e.gain * codeB / scale + e.offset;
                // The Input Card reads whole counts: half a count of its line on each reading.
                const double inputGradient = output.bench.inputCard.Entry(current ? 3 : 1)[i];
                // Only the measured real values carry error: half an Input Card count times that
                // card's gradient for this input.
                const LineBounds room = Bounds(codeA, realA, codeB, realB, 0.0, HalfCount * inputGradient);
                EXPECT_NEAR(e.offset, intercepts[i], room.intercept + FloatRoom(e.offset));
                EXPECT_NEAR(e.gain / scale, gradients[i], room.gradient + FloatRoom(e.gain / scale));
                // Each output is left at its last reference-B code. Outputs 1 to 12 keep the
                // voltage code; outputs 13 to 16 keep the current code, because the current path
                // runs after the voltage path.
                EXPECT_EQ(static_cast<unsigned short>(
                              current || i < 12 ? codeB : TheoreticalRawForOutputPath(1, params.milliAmpsB)),
                          output.bench.outputCard.OutputCode(i));
            }
        }
        EXPECT_TRUE(output.reporter.Logged("Calibrating current generation..."));
        // The current pass logs the row of inputs it covers, 13 to 16.
        EXPECT_TRUE(output.reporter.Logged(CalibLogText::NumberRow("Input number:", 13, 16)));
    }
}

TEST(OutputCalibSequence, TheWatchdogDelayComesBackWhateverEndsTheRun)
{
    // Output 13 made to drive three times its current: the Input Card reads 150 and 1350 counts.
    const double inputGradient = static_cast<float>(1.0 / 50.0);
    // The fit of codes 200 and 1800 against readings of 150 and 1350 counts, which is the wrong
    // gradient the run must report.
    const std::string gradientOff = "the gradient of the fitted straight line is too far off for output 13: " +
        CalibLogText::Precise(Fit(200.0, inputGradient * 150.0, 1800.0, inputGradient * 1350.0).gradient);
    const struct {
        const char* name;
        std::function<void(OutputBench&, CalibTimings&)> arrange;
        std::string outcome; // a regular expression
        std::vector<unsigned short> watchdogWrites;
        std::string failureQuestion;
    } cases[] = {
        {"the reply to the watchdog write is lost",
         [](OutputBench& o, CalibTimings&) {
             // The card gets the write of 0, but its reply is lost. The run fails, yet both writes
             // still land, so the put-back happens after the failure.
             o.bench.outputLine.DropReplyOnce([](const Bytes& frame) { return IsWatchdogWrite(frame, 0); });
         },
         "error while disabling Watchdog feature: No reply from node", offThenBack, ""},
        {"the Input Card is not calibrated",
         [](OutputBench& o, CalibTimings&) {
             // With all-zero input tables every reading converts to 0, which gives the "Gradient
             // too small" failure.
             for (unsigned table = 0; table < 4; ++table)
                 o.bench.inputCard.SetEntry(table, std::vector<float>(16, 0.0f));
         },
         "error while doing voltage calibration: Gradient too small", offThenBack, ""},
        {"the Input Card's table is short",
         [](OutputBench& o, CalibTimings&) { o.bench.inputCard.ReplyToTableRead(1, Bytes(8, 0)); },
         "error while doing voltage calibration: calibration table 1 of the Input Card holds 2 values instead of 16",
         offThenBack, ""},
        {"the jumpers are not fitted",
         [](OutputBench& o, CalibTimings&) { o.questions.onJumpers = [] { return false; }; },
         "error while doing voltage calibration: user cancelled", offThenBack, ""},
        {"the current fit fails and no retry",
         [](OutputBench& o, CalibTimings&) {
             // Gain 3 on current output 13 makes the current fit fail; the default answer then
             // declines a retry.
             o.bench.jig->SetOutputError(true, 12, {3.0, 0.0});
         },
         "error while doing current calibration: user cancelled", offThenBack, gradientOff},
        {"the current fit fails, is fixed and retried",
         [](OutputBench& o, CalibTimings&) {
             o.bench.jig->SetOutputError(true, 12, {3.0, 0.0});
             // The retry answer puts the gain back to 1 and says yes, so the second attempt
             // succeeds, with the failure recorded once.
             o.questions.onCurrentFailed = [&o](const std::string&) {
                 o.bench.jig->SetOutputError(true, 12, {1.0, 0.0});
                 return true;
             };
         },
         "ok", offThenBack, gradientOff},
        {"the card refuses the store",
         [](OutputBench& o, CalibTimings&) { o.bench.outputCard.RefuseCommand(7, CalibSimCard::SlaveFailure); },
         "error while storing calibration data to card: .+", offThenBack, ""},
        {"the card is busy for a while after the store",
         [](OutputBench& o, CalibTimings&) { o.bench.outputCard.SetBusyPeriod(std::chrono::milliseconds(1200)); }, "ok",
         offThenBack, ""},
        {"the card stays busy past the bound of an ending run's put-back",
         [](OutputBench& o, CalibTimings& timings) {
             // The card stays busy longer than the 600 ms limit, yet the expected outcome is still
             // "ok" with both writes landed.
             o.bench.outputCard.SetBusyPeriod(std::chrono::milliseconds(1500));
             timings.busyLimitMs = 600;
         },
         "ok", offThenBack, ""},
        {"the card refuses the put-back",
         [](OutputBench& o, CalibTimings&) {
             // Fails the next write-single-register request whose value's low byte is the saved
             // delay, so only the write of 0 lands.
             o.bench.outputCard.FailNextRequest(
                 [](unsigned char function, const Bytes& data) {
                     return function == 6 && data.size() == 4 && data[3] == SavedDelay;
                 },
                 CalibSimCard::SlaveFailure);
         },
         "error while storing calibration data to card: the watchdog delay could not be put back to 30 s: .+",
         {0},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OutputBench output;
        CalibTimings timings = FastTimings();
        // A case may change both the bench and the timings before its run.
        c.arrange(output, timings);
        const RunResult result = output.Run(CalibParams(), timings);
        EXPECT_TRUE(std::regex_match(result.outcome, std::regex(c.outcome))) << result.outcome;
        EXPECT_EQ(c.watchdogWrites, output.bench.outputCard.WritesTo(KorvanelRegisters::WatchdogDelayUntilBusOff));
        if (c.failureQuestion.empty()) {
            EXPECT_TRUE(output.questions.failures.empty());
        } else {
            ASSERT_EQ(1u, output.questions.failures.size());
            EXPECT_EQ(c.failureQuestion, output.questions.failures[0]);
        }
        // Whenever the last recorded write is not the saved delay, the run's error must say that
        // the put-back failed.
        if (c.watchdogWrites.back() != SavedDelay) {
            EXPECT_NE(std::string::npos, result.outcome.find("the watchdog delay could not be put back to 30 s"))
                << "a failed restore is in the run's error";
        }
    }
}

TEST(OutputCalibSequence, ACancelPutsTheWatchdogBackAndWaitsForAStoreToEnd)
{
    const struct {
        const char* name;
        bool duringStore;
    } cases[] = {{"while measuring", false}, {"while storing", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OutputBench output;
        if (c.duringStore)
            output.bench.outputCard.SetBusyPeriod(std::chrono::milliseconds(400));
        RunResult result;
        boost::thread calibration([&] { result = output.Run(); });
        const auto started = [&](const CalibSimCard& card) {
            // Measuring has started once output 16 holds a nonzero code. Storing has started once
            // a calibration write has begun.
            return c.duringStore ? card.CalibWritesBegun() > 0 : card.OutputCode(15) != 0;
        };
        ASSERT_TRUE(output.bench.outputCard.WaitFor(started, std::chrono::seconds(30)));
        calibration.interrupt();
        ASSERT_TRUE(calibration.try_join_for(boost::chrono::seconds(10)));
        EXPECT_EQ("interrupted", result.outcome);
        // Both ways of cancelling still put the watchdog delay back.
        EXPECT_EQ(offThenBack, output.bench.outputCard.WritesTo(KorvanelRegisters::WatchdogDelayUntilBusOff));
        // Only a cancel during the store leaves a completed store behind, and neither leaves the
        // card inside a calibration write.
        EXPECT_EQ(c.duringStore ? 1u : 0u, output.bench.outputCard.CalibWritesEnded());
        EXPECT_FALSE(output.bench.outputCard.InCalibWrite());
    }
}

TEST(OutputCalibSequence, RefusedRunsWriteNothingToEitherCard)
{
    const double notANumber = std::numeric_limits<double>::quiet_NaN();
    // At 400 counts per volt, 200 V needs code 80000 and -1 V needs -400, and a NaN reference
    // gives a NaN code. All of these are refused while initialising.
    const struct {
        const char* name;
        bool measureWithOutputCard;
        bool calibrateInputCard;
        std::function<void(CalibParams&)> params;
        std::string outcome;
    } cases[] = {
        {"measuring card is an Output Card", true, false, [](CalibParams&) {},
         "error while initialising: the measuring card is not an Input Card (card type 1) but card type 2"},
        {"card to calibrate is an Input Card", false, true, [](CalibParams&) {},
         "error while initialising: the card to calibrate is not an Output Card (card type 2) but card type 1"},
        {"code above 65535", false, false, [](CalibParams& p) { p.voltsB = 200.0; },
         "error while initialising: the reference value 200 needs output code 80000, which is outside 0 to 65535"},
        {"negative code", false, false, [](CalibParams& p) { p.voltsA = -1.0; },
         "error while initialising: the reference value -1 needs output code -400, which is outside 0 to 65535"},
        {"reference not a number", false, false, [notANumber](CalibParams& p) { p.milliAmpsA = notANumber; },
         "error while initialising: the reference value nan needs output code nan, which is outside 0 to 65535"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OutputBench output;
        CalibParams params;
        c.params(params);
        const RunResult result =
            output.Run(params, FastTimings(), c.measureWithOutputCard ? &output.bench.outputModbus : nullptr,
                       c.calibrateInputCard ? &output.bench.inputModbus : nullptr);
        EXPECT_EQ(c.outcome, result.outcome);
        EXPECT_EQ(0u, output.bench.outputCard.WriteCount());
        EXPECT_EQ(0u, output.bench.inputCard.WriteCount());
        // The watchdog register still holds its saved value, because a refused run never reaches
        // the write of 0.
        EXPECT_EQ(SavedDelay, output.bench.outputCard.HoldingRegister(KorvanelRegisters::WatchdogDelayUntilBusOff));
    }
}
