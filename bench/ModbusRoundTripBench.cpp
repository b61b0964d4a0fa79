// Round trip of read-holding-registers requests through the request scope and the datalink
// against the in-process remembering simulator: the software's own share of an exchange.
#include "bench/BenchReport.h"
#include "card/sim/RememberingSimulator.h"
#include "comms/modbus/ModbusMasterDatalink.h"
#include "comms/modbus/ScopedModbusRequests.h"

#include <vector>

int main()
{
    RememberingSimulator slave;
    ModbusMasterDatalink link(&slave);
    ScopedModbusRequests requests(&link);

    ReportRoundTrips("modbus round trip", [&]() { requests.ReadRegisters(1, 0, 10).get(); });

    const int queued = 1000;
    std::vector<boost::future<std::vector<unsigned short>>> futures;
    futures.reserve(queued);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < queued; ++i)
        futures.push_back(requests.ReadRegisters(1, 0, 10));
    for (auto& future : futures)
        future.get();
    Report("modbus queue of 1000", queued / (MicrosecondsSince(start) / 1e6), "requests/s");
    return 0;
}
