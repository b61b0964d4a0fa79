// The first full snapshot and one refresh of the simulated card through the real datalink: wall
// time, requests and bytes each way, the time those bytes need on the card's line (115200 baud,
// 8N1, 10 bits a byte) and the software's own time as a share of it.
#include "bench/BenchReport.h"
#include "card/KorvanelSnapshotGatherer.h"
#include "card/sim/BEXOCardSimulator.h"
#include "comms/modbus/ModbusMasterDatalink.h"

#include <atomic>
#include <boost/shared_ptr.hpp>
#include <boost/signals2/connection.hpp>
#include <cstddef>
#include <memory>
#include <vector>

namespace {

// Counts the frames and bytes between the datalink and the simulated card.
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
    const double lineMs = (last.sent + last.received) * 10.0 / 115200.0 * 1000.0;
    Report(name + " wall time median", wallMs, "ms");
    Report(name + " requests", static_cast<double>(last.requests), "requests");
    Report(name + " bytes sent", static_cast<double>(last.sent), "bytes");
    Report(name + " bytes received", static_cast<double>(last.received), "bytes");
    Report(name + " line time at 115200 8N1", lineMs, "ms");
    Report(name + " software share of line time", 100.0 * wallMs / lineMs, "%");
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
