// The first full snapshot and one refresh of the simulated card through the real datalink: wall
// time, requests and bytes each way, the time those bytes need on the card's line (115200 baud,
// 8N1, 10 bits a byte) and the software's own time as a share of it.
#include "bench/BenchReport.h"
#include "bench/CountingLink.h"
#include "card/KorvanelSnapshotGatherer.h"
#include "card/sim/BEXOCardSimulator.h"
#include "comms/modbus/ModbusMasterDatalink.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace {

struct Pass {
    double wallUs;
    std::size_t requests;
    std::size_t sent;
    std::size_t received;
};

Pass TimedPass(KorvanelSnapshotGatherer& gatherer, CountingLink& link)
{
    link.Reset();
    const auto start = std::chrono::steady_clock::now();
    gatherer.RefreshSnapshot().get();
    return {MicrosecondsSince(start), link.Requests(), link.Sent(), link.Received()};
}

void ReportPass(const std::string& name, const std::vector<Pass>& passes)
{
    std::vector<double> walls;
    for (const Pass& pass : passes)
        walls.push_back(pass.wallUs);
    const double wallMs = Quantile(walls, 0.5) / 1000.0;
    const Pass& last = passes.back();
    Report(name + " wall time median", wallMs, "ms");
    ReportLineTraffic(name, last.requests, last.sent, last.received, wallMs);
}

} // namespace

int main()
{
    BEXOCardSimulator card;
    CountingLink link(card);
    ModbusMasterDatalink modbus(&link);

    std::vector<Pass> firstPasses;
    std::vector<Pass> refreshes;
    for (int sample = 0; sample < 5; ++sample) {
        KorvanelSnapshotGatherer gatherer(&modbus);
        firstPasses.push_back(TimedPass(gatherer, link));
        for (int i = 0; i < 10; ++i)
            refreshes.push_back(TimedPass(gatherer, link));
    }
    ReportPass("snapshot first pass", firstPasses);
    ReportPass("snapshot refresh", refreshes);
    return 0;
}
