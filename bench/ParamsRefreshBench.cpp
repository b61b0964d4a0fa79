// One refresh of every parameter value of the type-3 test card through the real datalink, as the
// Control Setup view makes it: wall time, requests and bytes each way, the time those bytes need
// on the card's line (115200 baud, 8N1, 10 bits a byte) and the software's own time as a share
// of it: by wall time (which includes waiting to be scheduled) and by the process's CPU time.
#include "bench/BenchReport.h"
#include "bench/CountingLink.h"
#include "card/CardParamsAccessor.h"
#include "comms/modbus/ModbusMasterDatalink.h"
#include "tests/support/ParamsCard.h"

#include <chrono>
#include <ctime>
#include <vector>

int main()
{
    ParamsCard card;
    CountingLink link(card);
    ModbusMasterDatalink modbus(&link);
    CardParamsAccessor accessor(ParamsCard::DefaultParams(), &modbus);

    for (int i = 0; i < 20; ++i) // warm up threads and allocators
        accessor.GatherParamValues().get();
    constexpr int Refreshes = 500;
    std::vector<double> walls;
    const std::clock_t cpuStart = std::clock();
    for (int i = 0; i < Refreshes; ++i) {
        link.Reset();
        const auto start = std::chrono::steady_clock::now();
        accessor.GatherParamValues().get();
        walls.push_back(MicrosecondsSince(start));
    }
    const double cpuMs = 1000.0 * static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC / Refreshes;
    const double wallMs = Quantile(walls, 0.5) / 1000.0;
    Report("params refresh parameters", static_cast<double>(accessor.params.size()), "parameters");
    Report("params refresh wall time median", wallMs, "ms");
    Report("params refresh wall time p99", Quantile(walls, 0.99) / 1000.0, "ms");
    const double lineMs = ReportLineTraffic("params refresh", link.Requests(), link.Sent(), link.Received(), wallMs);
    Report("params refresh cpu time", cpuMs, "ms");
    Report("params refresh cpu share of line time", 100.0 * cpuMs / lineMs, "%");
    return 0;
}
