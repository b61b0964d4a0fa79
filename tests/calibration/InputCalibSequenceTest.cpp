/*
 * Runs the input-card calibration stages against the simulated bench and checks the results. The
 * stored tables must match straight-line fits of the jig's ideal raw values, within tolerances
 * built from half-count rounding. Failures must name their input and store nothing. A card of the
 * wrong type must be refused before the board routes anything. An interrupt must end the run at
 * its next wait but let a store that has started finish. Each run goes through
 * RunCalibStagesOnBench, which reports "ok", "interrupted" or "error while <stage>: <message>",
 * with the stage string kept up to date by the stages.
 */
#include "calibration/InputCalibSequence.h"

#include "calibration/CalibBoardLink.h"
#include "calibration/CalibLogText.h"
#include "calibration/InputCalibRun.h"
#include "card/KorvanelCommsCommon.h"
#include "tests/calibration/CalibBenchExpect.h"
#include "tests/calibration/CalibTestDoubles.h"
#include "tests/support/CalibBench.h"
#include "tests/support/CalibRunOutcome.h"

#include <boost/thread/thread.hpp>
#include <chrono>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <regex>
#include <string>

namespace {

using namespace CalibBenchExpect;
using Settings = CalibJig::Settings;
using RunResult = CalibRunOutcome;

// One input-card run on the bench, as the calibration thread drives it after the board's ping.
RunResult RunOnBench(CalibBench& bench, ModbusMasterDatalink& cardModbus, const CalibParams& params,
                     const CalibJitterLimits& jitter, const CalibTimings& timings, RecordingReporter& reporter)
{
    // The first stage name is what a failing card-type check is reported under.
    return RunCalibStagesOnBench("checking comms with calibration-board", [&](std::string& stage) {
        // The board link, card link and run are built inside the lambda, so each bench run starts
        // with fresh ones.
        CalibBoardLink board(CalibFakeBoard::Port, bench.board.Roots());
        KorvanelCommsCommon card(&cardModbus);
        InputCalibRun run(&reporter, &board, &card, timings);
        RunInputCalibStages(run, params, jitter, stage);
    });
}

// Shorthand that uses the Input Card's link, fast timings and a reporter nobody looks at
// afterwards.
RunResult RunOnBench(CalibBench& bench, const CalibParams& params,
                     const CalibJitterLimits& jitter = CalibJitterLimits())
{
    RecordingReporter reporter;
    return RunOnBench(bench, bench.inputModbus, params, jitter, FastTimings(), reporter);
}

// The node voltage of a resistance reference behind the card's pull-up.
double NodeVolts(double supply, double ohms, double pullUp)
{
    // A divider from supply to ground through the pull-up, with the reference combined with the
    // input load as the lower leg. For example, a load equal to the pull-up gives half the supply.
    const double load = WithInputLoad(ohms);
    return supply * load / (load + pullUp);
}

Settings KnownErrors()
{
    Settings settings;
    // An off-nominal supply, so the stored supply can only come out right if it was measured.
    settings.supplyVolts = 9.87;
    for (unsigned i = 0; i < 16; ++i) {
        // Across the 16 inputs, voltage gains run from 0.95 to 1.055 and offsets from -5.0 to 4.0.
        // Current gains run from 1.04 down to 0.965 and offsets from 3.0 down to -3.0. The third
        // field stays 0 here.
        settings.voltageInputs[i] = {0.95 + 0.007 * i, -5.0 + 0.6 * i, 0.0};
        settings.currentInputs[i] = {1.04 - 0.005 * i, 3.0 - 0.4 * i, 0.0};
    }
    return settings;
}

} // namespace

// Each bench is run once, and every stored table is checked against the fit the test works out
// from the jig's ideal raw values.
TEST(InputCalibSequence, IdealAndKnownErrorBenchesStoreTheLinesThatUndoThem)
{
    const struct {
        const char* name;
        Settings settings;
    } benches[] = {{"ideal", Settings()}, {"known errors", KnownErrors()}};
    const CalibParams params;
    for (const auto& b : benches) {
        SCOPED_TRACE(b.name);
        CalibBench bench(CalibBench::Mode::Board, b.settings);
        RecordingReporter reporter;
        const RunResult result =
            RunOnBench(bench, bench.inputModbus, params, CalibJitterLimits(), FastTimings(), reporter);
        ASSERT_EQ("ok", result.outcome);
        // Exactly one calibration write was ended, so the store ran once.
        EXPECT_EQ(1u, bench.inputCard.CalibWritesEnded());

        // Table layout on the card: 0 and 1 hold the voltage intercepts and gradients, 2 and 3 the
        // current ones, 4 the supply, 5 and 6 the lower and upper pull-ups, and 7 the inductor
        // resistance.
        const std::vector<float> voltsB = bench.inputCard.Entry(0);
        const std::vector<float> voltsG = bench.inputCard.Entry(1);
        const std::vector<float> ampsB = bench.inputCard.Entry(2);
        const std::vector<float> ampsG = bench.inputCard.Entry(3);
        const float supply = bench.inputCard.Entry(4).at(0);
        const std::vector<float> lowerPullUps = bench.inputCard.Entry(5);
        const std::vector<float> upperPullUps = bench.inputCard.Entry(6);
        EXPECT_EQ(static_cast<float>(params.inductorResistance), bench.inputCard.Entry(7).at(0));

        // The supply is the mean of 16 open-input readings through each input's voltage line.
        const double openVolts =
            b.settings.supplyVolts * CalibFit::InputLoadOhms / (CalibFit::InputLoadOhms + CalibFit::LowerPullUpOhms);
        double supplyRoom = 0.0;
        for (unsigned i = 0; i < 16; ++i) {
            const double rawOpen = bench.jig->IdealRaw(false, i, openVolts);
            const double rawA = bench.jig->IdealRaw(false, i, params.voltsA);
            const double rawB = bench.jig->IdealRaw(false, i, params.voltsB);
            const LineBounds line = Bounds(rawA, params.voltsA, rawB, params.voltsB, HalfCount, 0.0, rawOpen);
            // Each input's share of the tolerance is the voltage line's own error at the open
            // reading plus half a count along its gradient, averaged over the 16 inputs.
            supplyRoom += (line.valueAt + HalfCount * Fit(rawA, params.voltsA, rawB, params.voltsB).gradient) / 16;
        }
        // The stored supply is scaled by TenVoltSupplyScale, so its tolerance is scaled the same
        // way.
        supplyRoom *= InputCalibRun::TenVoltSupplyScale;
        EXPECT_NEAR(b.settings.supplyVolts, supply, supplyRoom + FloatRoom(supply));

        for (unsigned i = 0; i < 16; ++i) {
            SCOPED_TRACE("input " + std::to_string(i + 1));
            const double rawVA = bench.jig->IdealRaw(false, i, params.voltsA);
            const double rawVB = bench.jig->IdealRaw(false, i, params.voltsB);
            const Line volts = Fit(rawVA, params.voltsA, rawVB, params.voltsB);
            const LineBounds voltsRoom = Bounds(rawVA, params.voltsA, rawVB, params.voltsB, HalfCount, 0.0);
            EXPECT_NEAR(volts.intercept, voltsB[i], voltsRoom.intercept + FloatRoom(volts.intercept));
            EXPECT_NEAR(volts.gradient, voltsG[i], voltsRoom.gradient + FloatRoom(volts.gradient));
            // An input with no error must give exactly intercept 0 and 0.01 V per count, so 300
            // counts read as 3 V.
            if (b.settings.voltageInputs[i].gain == 1.0 && b.settings.voltageInputs[i].offset == 0.0) {
                EXPECT_EQ(0.0f, voltsB[i]);
                EXPECT_EQ(0.01f, voltsG[i]);
            }

            const double rawIA = bench.jig->IdealRaw(true, i, params.milliAmpsA);
            const double rawIB = bench.jig->IdealRaw(true, i, params.milliAmpsB);
            const Line amps = Fit(rawIA, params.milliAmpsA, rawIB, params.milliAmpsB);
            const LineBounds ampsRoom = Bounds(rawIA, params.milliAmpsA, rawIB, params.milliAmpsB, HalfCount, 0.0);
            EXPECT_NEAR(amps.intercept, ampsB[i], ampsRoom.intercept + FloatRoom(amps.intercept));
            EXPECT_NEAR(amps.gradient, ampsG[i], ampsRoom.gradient + FloatRoom(amps.gradient));

            // Pull-up = (supply - V) x R / V; V is off by half a count plus the voltage line's error.
            const struct {
                float stored;
                double pullUp, ohmsA, ohmsB;
            } pullUps[] = {{lowerPullUps[i], CalibFit::LowerPullUpOhms, params.lowerOhmsA, params.lowerOhmsB},
                           {upperPullUps[i], CalibFit::UpperPullUpOhms, params.upperOhmsA, params.upperOhmsB}};
            for (const auto& p : pullUps) {
                double room = 0.0;
                for (double ohms : {p.ohmsA, p.ohmsB}) {
                    // The node voltage the card would see for this reference and this pull-up.
                    const double v = NodeVolts(b.settings.supplyVolts, ohms, p.pullUp);
                    const double raw = bench.jig->IdealRaw(false, i, v);
                    // The voltage error is half a count through the gradient plus the fitted
                    // line's own error at that raw value.
                    const double dv = HalfCount * volts.gradient +
                        Bounds(rawVA, params.voltsA, rawVB, params.voltsB, HalfCount, 0.0, raw).valueAt;
                    const double r = WithInputLoad(ohms);
                    // From pull-up = (S - V)R/V: dP/dV = -S·R/V² and dP/dS = R/V. The two
                    // references are averaged, hence the factor of 0.5 on each one's error.
                    room += 0.5 * (b.settings.supplyVolts * r / (v * v) * dv + r / v * supplyRoom);
                }
                EXPECT_NEAR(p.pullUp, p.stored, room + FloatRoom(p.pullUp));
            }
        }

        // Every reported reading carries its path, reference and ideal value.
        const std::vector<RecordingReporter::Reading> readings = reporter.Readings();
        // Four paths with two references each, over 16 inputs. The first 16 readings are reference
        // A of path 0 and the next 16 are its reference B.
        ASSERT_EQ(8u * 16u, readings.size());
        EXPECT_EQ(0, readings.front().path);
        EXPECT_EQ(0, readings.front().refPoint);
        // 3 V at 100 counts per volt gives the ideal raw value of 300, which matches the logged
        // line below.
        EXPECT_DOUBLE_EQ(300.0, readings.front().theoreticalVal);
        EXPECT_EQ(1, readings[16].refPoint);
        EXPECT_DOUBLE_EQ(900.0, readings[16].theoreticalVal);
        EXPECT_EQ(3, readings.back().path);
        EXPECT_EQ(15, readings.back().ioPointIndex);
        for (const char* line : {"Calibrating voltage measurement...", "Calibrating current measurement...",
                                 "Calibrating lower-resistance measurement...",
                                 "Calibrating upper-resistance measurement...", "Storing calibration data to card...",
                                 "Ref A real world val: \t3.000", "Ref A theoretical raw val: \t300.000"})
            EXPECT_TRUE(reporter.Logged(line)) << line;
        // A run that succeeds leaves the stage at the store, its last step.
        EXPECT_EQ("storing calibration data to card", result.stage);
    }
}

// Each case sets one error on one input, or a bad reference, and expects an error message that
// names the input, with the card's write count still at zero.
TEST(InputCalibSequence, FitJitterAndPullUpFailuresNameTheirInputAndWriteNothing)
{
    using InputError = CalibJig::InputError;
    const double notANumber = std::numeric_limits<double>::quiet_NaN();
    const std::string gradientA = "the gradient of the fitted straight line is too far off for input ";
    const std::string interceptA = "the intercept of the fitted straight line is too far off for input ";
    const struct {
        const char* name;
        bool current;
        unsigned input;
        InputError error;
        double voltsA;
        double lowerOhmsAOnBoard;
        std::string outcome; // a regular expression
    } cases[] = {
        {"gradient too steep",
         false,
         4,
         {0.3, 0.0, 0.0},
         3.0,
         100.0,
         "error while doing voltage calibration: " + gradientA + "5: " + CalibLogText::Precise(6.0 / 180.0)},
        {"gradient too flat",
         true,
         15,
         {5.0, 0.0, 0.0},
         3.0,
         100.0,
         "error while doing current calibration: " + gradientA + "16: " + CalibLogText::Precise(8.0 / 2000.0)},
        {"intercept",
         false,
         0,
         {1.0, 4100.0, 0.0},
         3.0,
         100.0,
         "error while doing voltage calibration: " + interceptA + "1: -41"},
        {"both limits: the gradient is named",
         false,
         2,
         {0.3, 4100.0, 0.0},
         3.0,
         100.0,
         "error while doing voltage calibration: " + gradientA + "3: " + CalibLogText::Precise(6.0 / 180.0)},
        {"disconnected input",
         false,
         7,
         {0.0, 0.0, 0.0},
         3.0,
         100.0,
         "error while doing voltage calibration: CalcStraightLineParams: gradient is too near vertical"},
        {"jitter",
         false,
         6,
         {1.0, 0.0, 3.0},
         3.0,
         100.0,
         "error while doing voltage calibration: too much jitter \\([3-6] counts\\) in reading raw val of IO point "
         "number 7"},
        {"reference not a number",
         false,
         0,
         {},
         notANumber,
         100.0,
         "error while doing voltage calibration: " + gradientA + "1: -?nan"},
        {"shorted resistance reference",
         false,
         0,
         {},
         3.0,
         0.0,
         "error while doing lower resistance calibration: can't work out the pull-up resistance of input 1: ref A "
         "measured 0.000 V, which is not between 0 and the measured supply of 10.046 V"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Settings settings;
        (c.current ? settings.currentInputs : settings.voltageInputs)[c.input] = c.error;
        // Sets the resistance the board really has, apart from the value the run is told; at 0 the
        // node reads 0 V.
        settings.references.lowerOhmsA = c.lowerOhmsAOnBoard;
        CalibBench bench(CalibBench::Mode::Board, settings);
        CalibParams params;
        params.voltsA = c.voltsA;
        CalibJitterLimits jitter;
        // A limit of 2 counts, so the jitter case's spread of 3 to 6 counts trips it.
        jitter.voltageAndResistance = 2;
        const RunResult result = RunOnBench(bench, params, jitter);
        EXPECT_TRUE(std::regex_match(result.outcome, std::regex(c.outcome))) << result.outcome;
        EXPECT_EQ(0u, bench.inputCard.WriteCount()) << "nothing is stored before the store stage";
    }
}

// The Output Card's link is handed in as the card to calibrate. The type check must fail in the
// first stage, before any routing or write.
TEST(InputCalibSequence, AnotherCardTypeIsRefusedBeforeTheBoardOrTheCardIsTouched)
{
    CalibBench bench(CalibBench::Mode::Board);
    RecordingReporter reporter;
    const RunResult result =
        RunOnBench(bench, bench.outputModbus, CalibParams(), CalibJitterLimits(), FastTimings(), reporter);
    EXPECT_EQ(
        "error while checking comms with calibration-board: the card to calibrate is not an Input Card (card type "
        "1) but card type 2",
        result.outcome);
    EXPECT_EQ(0u, bench.board.RoutingCount());
    EXPECT_EQ(0u, bench.outputCard.WriteCount());
    EXPECT_EQ(0u, bench.inputCard.WriteCount());
}

TEST(InputCalibSequence, ACancelEndsTheRunAtItsNextWaitButWaitsForAStoreToEnd)
{
    const struct {
        const char* name;
        bool duringStore;
    } cases[] = {{"while measuring, with the shipped pauses", false}, {"while storing", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CalibBench bench(CalibBench::Mode::Board);
        RecordingReporter reporter;
        RunResult result;
        // Measuring uses the shipped pauses, so the interrupt lands in a long wait. Storing uses
        // fast timings, so the store is reached quickly.
        const CalibTimings timings = c.duringStore ? FastTimings() : CalibTimings();
        boost::thread calibration([&] {
            result = RunOnBench(bench, bench.inputModbus, CalibParams(), CalibJitterLimits(), timings, reporter);
        });
        if (c.duringStore)
            ASSERT_TRUE(bench.inputCard.WaitFor([](const CalibSimCard& card) { return card.CalibWritesBegun() > 0; },
                                                std::chrono::seconds(60)));
        else
            ASSERT_TRUE(bench.inputCard.WaitFor([&](const CalibSimCard&) { return bench.board.RoutingCount() >= 5; },
                                                std::chrono::seconds(10)));
        const auto asked = std::chrono::steady_clock::now();
        // A boost interrupt takes effect at the run's next interruption point, such as its waits.
        calibration.interrupt();
        // Fails the test rather than hanging if the thread does not end within 10 s.
        ASSERT_TRUE(calibration.try_join_for(boost::chrono::seconds(10)));
        const auto tookMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked).count();
        EXPECT_EQ("interrupted", result.outcome);
        if (c.duringStore) {
            EXPECT_EQ(1u, bench.inputCard.CalibWritesEnded()) << "the store ran to its end";
            EXPECT_FALSE(bench.inputCard.InCalibWrite());
            // The last upper pull-up entry is filled in, which shows the whole store landed.
            EXPECT_NE(0.0f, bench.inputCard.Entry(6).at(15));
        } else {
            // Well short of the rest of the run; slack for a busy machine.
            EXPECT_LT(tookMs, 3 * static_cast<long>(CalibTimings().firstRoutingPauseMs)) << "at its next wait";
            // A run cancelled while measuring stores nothing.
            EXPECT_EQ(0u, bench.inputCard.WriteCount());
        }
    }
}
