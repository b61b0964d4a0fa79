// A whole input-card calibration run on the paced bench double, with the shipped pauses and
// sample counts: its wall time against the time its requests spend on the board's 9600-baud line
// and the card's 115200-baud line, and what is left for the software itself once the pauses and
// the bench double's own wake-up latency are taken out.
#include "bench/BenchReport.h"
#include "calibration/CalibBoardLink.h"
#include "calibration/CalibReporter.h"
#include "calibration/InputCalibRun.h"
#include "calibration/InputCalibSequence.h"
#include "card/KorvanelCommsCommon.h"
#include "tests/support/CalibBench.h"

#include <chrono>
#include <iostream>
#include <string>

namespace {

class QuietReporter : public CalibReporter {
public:
    void ReportNewCalibVal(int, double) override {}
    void PostLogLine(const std::string&) override {}
};

// References measured in a run: two each for voltage, current and both resistance paths, and the
// open-input supply reading.
constexpr unsigned ReferencesPerRun = 9;

} // namespace

int main()
{
    CalibBench bench(CalibBench::Mode::Board);
    QuietReporter reporter;
    const CalibTimings timings;
    std::string stage;
    const auto start = std::chrono::steady_clock::now();
    try {
        CalibBoardLink board(CalibFakeBoard::Port, bench.board.Roots());
        KorvanelCommsCommon card(&bench.inputModbus);
        InputCalibRun run(&reporter, &board, &card, timings);
        RunInputCalibStages(run, CalibParams(), CalibJitterLimits(), stage);
    } catch (const std::exception& error) {
        std::cerr << "calibration run failed while " << stage << ": " << error.what() << '\n';
        return 1;
    }
    const double wallMs = MicrosecondsSince(start) / 1000.0;
    const double boardMs = bench.board.SecondsOnLine() * 1000.0;
    const double cardMs = bench.inputLine.SecondsOnLine() * 1000.0;
    const double pausesMs =
        ReferencesPerRun * (timings.firstRoutingPauseMs + InputCalibRun::NumInputs * timings.settleAfterRoutingMs);
    const double pacingLateMs = bench.inputLine.SecondsLate() * 1000.0;
    const double softwareMs = wallMs - boardMs - cardMs - pausesMs - pacingLateMs;
    Report("calibration input run wall time", wallMs, "ms");
    Report("calibration input run board line", boardMs, "ms");
    Report("calibration input run card line", cardMs, "ms");
    Report("calibration input run pauses", pausesMs, "ms");
    Report("calibration input run bench double's wake-up latency", pacingLateMs, "ms");
    Report("calibration input run software share", 100.0 * softwareMs / wallMs, "%");

    // What one raw reading costs in software alone: the same card with no line in between.
    CalibSimCard unpacedCard(1);
    unpacedCard.SetRawSource([](unsigned) { return static_cast<unsigned short>(300); });
    ModbusMasterDatalink unpacedModbus(&unpacedCard);
    KorvanelCommsCommon unpaced(&unpacedModbus);
    ReportRoundTrips(
        "calibration raw reading, no line", [&] { unpaced.GetRawIoValue(Korvanel::Input, 0).get(); }, 2000);
    return 0;
}
