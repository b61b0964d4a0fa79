/*
 * Checks that when the card under calibration is the wrong type or does not answer, the input-card
 * run fails in the calibration-board comms stage with an error naming the Input Card, and changes
 * nothing. Each case picks which bench Modbus link the card object talks through. The stages then
 * run with a board link, card comms object and recording reporter built fresh inside the stage
 * runner. Afterwards the board must show no routing, neither card any writes and the reporter no
 * lines.
 */
#include "calibration/CalibBoardLink.h"
#include "calibration/InputCalibRun.h"
#include "calibration/InputCalibSequence.h"
#include "card/KorvanelCommsCommon.h"
#include "tests/calibration/CalibTestDoubles.h"
#include "tests/support/CalibBench.h"
#include "tests/support/CalibRunOutcome.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace {

using Bytes = CalibPacedLink::Bytes;

// The input-card run's own card check comes after the board's ping, under the stage that names
// the board, so its errors must say that it is the Input Card that failed it.
TEST(InputCalibCardCheck, AWrongOrSilentInputCardIsNamedAsSuch)
{
    // Each arrange callback prepares the bench and returns the Modbus link the card comms will
    // use. Returning the output card's link makes the check read card type 2 instead of 1.
    const struct {
        const char* name;
        std::function<ModbusMasterDatalink&(CalibBench&)> arrange;
        std::string outcome;
    } cases[] = {
        {"an Output Card where the Input Card should be",
         [](CalibBench& bench) -> ModbusMasterDatalink& { return bench.outputModbus; },
         "error while checking comms with calibration-board: the card to calibrate is not an Input Card (card type 1) "
         "but card type 2"},
        {"the Input Card does not answer",
         [](CalibBench& bench) -> ModbusMasterDatalink& {
             // Dropping the first reply, whatever its bytes, leaves the card-type query
             // unanswered, which gives the No reply from node error.
             bench.inputLine.DropReplyOnce([](const Bytes&) { return true; });
             return bench.inputModbus;
         },
         "error while checking comms with calibration-board: the card to calibrate, which must be an Input Card (card "
         "type 1), did not give its card type: No reply from node"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh bench per case keeps a dropped reply armed in one case from carrying into the
        // next.
        CalibBench bench(CalibBench::Mode::Board);
        ModbusMasterDatalink& cardModbus = c.arrange(bench);
        RecordingReporter reporter;
        const CalibRunOutcome result =
            RunCalibStagesOnBench("checking comms with calibration-board", [&](std::string& stage) {
                CalibBoardLink board(CalibFakeBoard::Port, bench.board.Roots());
                KorvanelCommsCommon card(&cardModbus);
                InputCalibRun run(&reporter, &board, &card, FastTimings());
                RunInputCalibStages(run, CalibParams(), CalibJitterLimits(), stage);
            });
        EXPECT_EQ(c.outcome, result.outcome);
        // No routing, no card writes and no reporter lines show the run stopped at the card check
        // before anything was changed.
        EXPECT_EQ(0u, bench.board.RoutingCount());
        EXPECT_EQ(0u, bench.inputCard.WriteCount());
        EXPECT_EQ(0u, bench.outputCard.WriteCount());
        EXPECT_TRUE(reporter.Lines().empty());
    }
}

} // namespace
