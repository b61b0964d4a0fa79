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

    for (int i = 0; i < 200; ++i) // warm up threads and allocators
        requests.ReadRegisters(1, 0, 10).get();

    const int samples = 5000;
    std::vector<double> roundTrips;
    roundTrips.reserve(samples);
    for (int i = 0; i < samples; ++i) {
        const auto start = std::chrono::steady_clock::now();
        requests.ReadRegisters(1, 0, 10).get();
        roundTrips.push_back(MicrosecondsSince(start));
    }
    Report("modbus round trip median", Quantile(roundTrips, 0.5), "us");
    Report("modbus round trip p99", Quantile(roundTrips, 0.99), "us");

    const int queued = 1000;
    std::vector<boost::future<std::vector<unsigned short> > > futures;
    futures.reserve(queued);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < queued; ++i)
        futures.push_back(requests.ReadRegisters(1, 0, 10));
    for (auto& future : futures)
        future.get();
    Report("modbus queue of 1000", queued / (MicrosecondsSince(start) / 1e6), "requests/s");
    return 0;
}
