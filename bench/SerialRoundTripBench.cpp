// Round trip of read-holding-registers requests through the datalink and the card link over a
// pseudo-terminal, with a simulated card bridged on the far end; then the CPU the program spends
// per second while the open link is idle.
#include "bench/BenchReport.h"
#include "card/sim/RememberingSimulator.h"
#include "comms/modbus/ModbusMasterDatalink.h"
#include "comms/modbus/ScopedModbusRequests.h"
#include "comms/serial/AutoReconnectSerialComms.h"

#include <atomic>
#include <boost/thread/thread.hpp>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

class Feedback : public IAutoReconnectSerialCommsFeedback {
public:
    void HandleIrrecoverableCommsError(const std::string& message) override { std::cerr << message << '\n'; }
};

// The far end of the pseudo-terminal: complete request frames go to the simulated card, its
// replies go back down the line.
class CardBridge {
public:
    explicit CardBridge(int master) : master(master), stopEvent(::eventfd(0, EFD_CLOEXEC))
    {
        replies = card.ConnectRx([this](std::vector<unsigned char>& reply) { WriteAll(reply); });
        card.SetHoldingBlock(0, std::vector<unsigned char>(20, 0x11));
        thread = boost::thread([this] { Run(); });
    }

    ~CardBridge()
    {
        const std::uint64_t one = 1;
        (void)!::write(stopEvent, &one, sizeof one);
        thread.join();
        replies.disconnect();
        ::close(stopEvent);
    }

private:
    void Run()
    {
        std::vector<unsigned char> frame;
        unsigned char buffer[512];
        for (;;) {
            pollfd entries[2] = {{master, POLLIN, 0}, {stopEvent, POLLIN, 0}};
            if (::poll(entries, 2, -1) < 0 && errno != EINTR)
                return;
            if (entries[1].revents)
                return;
            const ssize_t count = ::read(master, buffer, sizeof buffer);
            if (count <= 0)
                continue;
            frame.insert(frame.end(), buffer, buffer + count);
            if (ModbusMasterDatalink::IsCompleteFrame(frame)) {
                card.Send(frame);
                frame.clear();
            }
        }
    }

    void WriteAll(const std::vector<unsigned char>& bytes)
    {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t count = ::write(master, bytes.data() + done, bytes.size() - done);
            if (count > 0)
                done += static_cast<std::size_t>(count);
            else if (count < 0 && errno != EINTR && errno != EAGAIN)
                return;
        }
    }

    int master;
    int stopEvent;
    RememberingSimulator card;
    boost::signals2::scoped_connection replies;
    boost::thread thread;
};

double ProcessCpuSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

} // namespace

int main()
{
    termios raw{};
    ::cfmakeraw(&raw);
    int master = -1;
    int slave = -1;
    char slaveName[256] = {};
    if (::openpty(&master, &slave, slaveName, &raw, nullptr) != 0) {
        std::cerr << "openpty failed\n";
        return 1;
    }
    std::string dir = (std::filesystem::temp_directory_path() / "korvanel-bench-XXXXXX").string();
    if (!::mkdtemp(dir.data())) {
        std::cerr << "mkdtemp failed\n";
        return 1;
    }
    std::filesystem::create_symlink(slaveName, dir + "/ttyUSB0");
    SerialDeviceRoots roots;
    roots.sysRoot = dir;
    roots.devRoot = dir;

    {
        CardBridge bridge(master);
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

        const double cpuBefore = ProcessCpuSeconds();
        const auto wallBefore = std::chrono::steady_clock::now();
        boost::this_thread::sleep_for(boost::chrono::seconds(3));
        const double wall = MicrosecondsSince(wallBefore) / 1e6;
        Report("serial idle cpu", 100.0 * (ProcessCpuSeconds() - cpuBefore) / wall, "% of a core");
    }
    ::close(slave);
    ::close(master);
    std::filesystem::remove_all(dir);
    return 0;
}
