// Round trip of read-holding-registers requests through the datalink and the card link over a
// pseudo-terminal, with a simulated slave bridged on the far end; then the CPU the program spends
// per second while the open link is idle (the bridge's thread sleeps in poll meanwhile).
#include "bench/BenchReport.h"
#include "card/sim/RememberingSimulator.h"
#include "comms/modbus/ModbusMasterDatalink.h"
#include "comms/modbus/ScopedModbusRequests.h"
#include "comms/serial/AutoReconnectSerialComms.h"
#include "tests/support/PtySlaveBridge.h"

#include <boost/thread/thread.hpp>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdlib.h>
#include <string>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

class Feedback : public IAutoReconnectSerialCommsFeedback {
public:
    void HandleIrrecoverableCommsError(const std::string& message) override { std::cerr << message << '\n'; }
};

// Every time a thread of this process other than the caller went to sleep or was put off the
// CPU, so far: each wake-up of a worker counts once.
long WorkerContextSwitches()
{
    const std::string caller = std::to_string(::syscall(SYS_gettid));
    long total = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        if (task.path().filename() == caller)
            continue;
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line))
            if (line.find("ctxt_switches:") != std::string::npos)
                total += std::stol(line.substr(line.find(':') + 1));
    }
    return total;
}

double ProcessCpuSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

} // namespace

int main()
{
    auto card = std::make_shared<RememberingSimulator>();
    card->SetHoldingBlock(0, std::vector<unsigned char>(20, 0x11));
    PtySlaveBridge bridge(card);
    std::string dir = (std::filesystem::temp_directory_path() / "korvanel-bench-XXXXXX").string();
    if (!::mkdtemp(dir.data())) {
        std::cerr << "mkdtemp failed\n";
        return 1;
    }
    std::filesystem::create_symlink(bridge.SlavePath(), dir + "/ttyUSB0");
    SerialDeviceRoots roots;
    roots.sysRoot = dir;
    roots.devRoot = dir;

    {
        Feedback feedback;
        AutoReconnectSerialComms link(&feedback, 115200, 101, roots);
        for (int i = 0; i < 500 && !link.IsConnected(); ++i)
            boost::this_thread::sleep_for(boost::chrono::milliseconds(10));
        if (!link.IsConnected()) {
            std::cerr << "the port did not open\n";
            return 1;
        }
        ModbusMasterDatalink datalink(&link);
        ScopedModbusRequests requests(&datalink);

        ReportRoundTrips("serial round trip", [&]() { requests.ReadRegisters(1, 0, 10).get(); });

        // Idle: past the reply timeout of the last request, so its deadline has been and gone.
        boost::this_thread::sleep_for(boost::chrono::milliseconds(2 * ModbusMasterDatalink::ReplyTimeoutMs));
        const double cpuBefore = ProcessCpuSeconds();
        const long switchesBefore = WorkerContextSwitches();
        const auto wallBefore = std::chrono::steady_clock::now();
        boost::this_thread::sleep_for(boost::chrono::seconds(3));
        const long switches = WorkerContextSwitches() - switchesBefore;
        const double wall = MicrosecondsSince(wallBefore) / 1e6;
        Report("serial idle cpu", 100.0 * (ProcessCpuSeconds() - cpuBefore) / wall, "% of a core");
        Report("serial idle wake-ups", static_cast<double>(switches) / wall, "per second");
    }
    std::filesystem::remove_all(dir);
    return 0;
}
