// One refresh of every parameter value of the type-3 test card through the real datalink, as the
// Control Setup view makes it: wall time, requests and bytes each way, the time those bytes need
// on the card's line (115200 baud, 8N1, 10 bits a byte) and the software's own time as a share
// of it: by wall time (which includes waiting to be scheduled) and by the process's CPU time.
#include "bench/BenchReport.h"
#include "card/CardParamsAccessor.h"
#include "comms/modbus/ModbusMasterDatalink.h"
#include "tests/support/ParamsCard.h"

#include <atomic>
#include <boost/signals2/connection.hpp>
#include <cstddef>
#include <ctime>
#include <memory>
#include <vector>

namespace {

// Counts the frames and bytes between the datalink and the card.
class CountingLink : public ICommsInterface {
public:
    explicit CountingLink(ICommsInterface& slave) : slave(slave), counts(std::make_shared<Counts>())
    {
        std::shared_ptr<Counts> shared = counts;
        connection = slave.ConnectRx([shared](std::vector<unsigned char>& bytes) {
            shared->received += bytes.size();
            shared->signal(bytes);
        });
    }

    void Send(const std::vector<unsigned char>& bytes) override
    {
        ++counts->requests;
        counts->sent += bytes.size();
        slave.Send(bytes);
    }

    boost::signals2::connection ConnectRx(const slot_type& handler) override { return counts->signal.connect(handler); }

    void Reset()
    {
        counts->requests = 0;
        counts->sent = 0;
        counts->received = 0;
    }

    std::size_t Requests() const { return counts->requests; }
    std::size_t Sent() const { return counts->sent; }
    std::size_t Received() const { return counts->received; }

private:
    struct Counts {
        std::atomic<std::size_t> requests{0};
        std::atomic<std::size_t> sent{0};
        std::atomic<std::size_t> received{0};
        RxSignal signal;
    };
    ICommsInterface& slave;
    std::shared_ptr<Counts> counts;
    boost::signals2::scoped_connection connection;
};

} // namespace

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
    const double lineMs = (link.Sent() + link.Received()) * 10.0 / 115200.0 * 1000.0;
    Report("params refresh parameters", static_cast<double>(accessor.params.size()), "parameters");
    Report("params refresh wall time median", wallMs, "ms");
    Report("params refresh wall time p99", Quantile(walls, 0.99) / 1000.0, "ms");
    Report("params refresh requests", static_cast<double>(link.Requests()), "requests");
    Report("params refresh bytes sent", static_cast<double>(link.Sent()), "bytes");
    Report("params refresh bytes received", static_cast<double>(link.Received()), "bytes");
    Report("params refresh line time at 115200 8N1", lineMs, "ms");
    Report("params refresh software share of line time", 100.0 * wallMs / lineMs, "%");
    Report("params refresh cpu time", cpuMs, "ms");
    Report("params refresh cpu share of line time", 100.0 * cpuMs / lineMs, "%");
    return 0;
}
