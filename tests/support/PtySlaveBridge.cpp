/*
 * Puts a simulated Modbus slave behind a pseudo-terminal. Each Line owns one pair, a private link
 * to its slave device, a reader thread and an eventfd that stops that thread. The reader collects
 * bytes from the master, cuts requests off the front by RequestFrameLength, drops those whose CRC
 * fails and hands the rest to the slave's Send. The slave's replies come back through its Rx
 * signal and are written to the master under the Line's mutex. ReopenFarEnd stops and drops the
 * current Line before building the next one.
 */
#include "tests/support/PtySlaveBridge.h"

#include "comms/modbus/ModbusCrc16.h"
#include "tests/support/PtySlaveLink.h"

#include <boost/make_shared.hpp>
#include <boost/thread/lock_guard.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Functions 1 to 6 have a fixed frame: 1 + 1 + 2 + 2 + 2 = 8 bytes.
constexpr std::size_t FixedRequestBytes = 8; // node, function, address, count or value, CRC
// The byte count sits at index 6, so the whole frame is 7 + count + 2 bytes.
constexpr std::size_t MultipleWriteHeadBytes = 7; // node, function, address, count, byte count
// Function 100 carries its length byte at index 2.
constexpr std::size_t MakersCommandHeadBytes = 3; // node, function, length
constexpr std::size_t CrcBytes = 2;
// A Modbus serial frame is at most 256 bytes; any larger length means the buffer is misaligned.
constexpr std::size_t MaxFrameBytes = 256;
constexpr int ReplyWriteTimeoutMs = 1000;

bool CrcMatches(const unsigned char* frame, std::size_t length)
{
    // Node, function and two CRC bytes need at least 4 bytes.
    if (length < 4)
        return false;
    const std::uint16_t crc = ModbusCrc16(frame, static_cast<std::uint16_t>(length - CrcBytes));
    // The CRC travels low byte first: for a CRC of 0x1234 the frame ends 0x34, 0x12.
    return crc == (frame[length - 1] << 8 | frame[length - 2]);
}

} // namespace

// One pseudo-terminal and the thread that reads requests from its far end. Replies of the slave
// arrive on the slave's own thread; a running delivery keeps the line alive.
class PtySlaveBridge::Line {
public:
    explicit Line(ICommsInterface* slave) : slave(slave)
    {
        termios raw{};
        ::cfmakeraw(&raw);
        char name[256] = {};
        if (::openpty(&master, &slaveSide, name, &raw, nullptr) != 0)
            throw std::runtime_error("openpty failed");
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        ::fcntl(master, F_SETFD, FD_CLOEXEC);
        ::fcntl(slaveSide, F_SETFD, FD_CLOEXEC);
        // A counter descriptor: one write from Stop makes it readable and wakes Run's poll.
        stopEvent = ::eventfd(0, EFD_CLOEXEC);
        try {
            link = std::make_unique<PtySlaveLink>(name);
        } catch (...) {
            // The destructor never runs for a constructor that throws, so whatever was opened is
            // closed here.
            CloseFds();
            throw;
        }
    }

    ~Line() { CloseFds(); }

    void Start(const boost::shared_ptr<Line>& self)
    {
        ICommsInterface::slot_type slot([this](std::vector<unsigned char>& reply) { WriteReply(reply); });
        // Tracking ties the slot to the Line: signals2 skips the slot once the Line is gone and
        // holds it alive during a delivery, so WriteReply never runs on a destroyed Line. This is
        // why self must come from boost::make_shared.
        slot.track(self);
        replies = slave->ConnectRx(slot);
        // The thread starts only after replies are connected, so no request reaches the slave
        // before its answer has somewhere to go.
        thread = boost::thread([this]() { Run(); });
    }

    // Ends the reading thread and hangs up the line. Replies still under way are dropped.
    void Stop()
    {
        const std::uint64_t one = 1;
        (void)!::write(stopEvent, &one, sizeof one);
        if (thread.joinable())
            thread.join();
        replies.disconnect();
        // Holding the mutex waits out any WriteReply in progress; afterwards master is -1, so
        // later replies write nothing.
        boost::lock_guard<boost::mutex> lock(mutex);
        CloseFds();
    }

    const std::string& Path() const { return link->Path(); }

private:
    void Run()
    {
        Bytes buffered;
        unsigned char chunk[512];
        for (;;) {
            pollfd entries[2] = {{master, POLLIN, 0}, {stopEvent, POLLIN, 0}};
            if (::poll(entries, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            // A stop request wins over pending input, which is left unread.
            if (entries[1].revents)
                return;
            const ssize_t count = ::read(master, chunk, sizeof chunk);
            if (count < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            // Zero bytes, or an error other than EAGAIN or EINTR, ends the thread.
            if (count <= 0)
                return; // the line is gone
            buffered.insert(buffered.end(), chunk, chunk + count);
            HandOnCompleteFrames(buffered);
        }
    }

    void HandOnCompleteFrames(Bytes& buffered)
    {
        // Cuts as many whole frames as the buffer holds; a partial frame stays for the next read.
        for (;;) {
            const std::size_t length = RequestFrameLength(buffered);
            // Function 16 with byte count 250 claims 7 + 250 + 2 = 259 > 256 bytes, so the buffer
            // is cleared; an unknown length is cleared only once 256 bytes have piled up.
            if (length == 0 || length > MaxFrameBytes) {
                if (buffered.size() >= MaxFrameBytes || length > MaxFrameBytes)
                    buffered.clear(); // no request is that long: start afresh
                return;
            }
            if (buffered.size() < length)
                return;
            const Bytes frame(buffered.begin(), buffered.begin() + static_cast<std::ptrdiff_t>(length));
            buffered.erase(buffered.begin(), buffered.begin() + static_cast<std::ptrdiff_t>(length));
            if (CrcMatches(frame.data(), frame.size())) // a slave ignores a corrupted frame
                slave->Send(frame);
        }
    }

    // Runs on the slave's thread. It gives up without notice on a write error or when one wait
    // sees no room for 1000 ms.
    void WriteReply(const Bytes& reply)
    {
        boost::lock_guard<boost::mutex> lock(mutex);
        std::size_t done = 0;
        // A master of -1 means Stop already closed the line, so the reply is dropped.
        while (master >= 0 && done < reply.size()) {
            const ssize_t count = ::write(master, reply.data() + done, reply.size() - done);
            if (count > 0) {
                done += static_cast<std::size_t>(count);
                continue;
            }
            if (count < 0 && errno != EAGAIN && errno != EINTR)
                return;
            pollfd entry{master, POLLOUT, 0};
            if (::poll(&entry, 1, ReplyWriteTimeoutMs) == 0)
                return; // nobody reads the line
        }
    }

    void CloseFds()
    {
        if (link)
            link->Remove(); // before the pseudo-terminal's number is free for another
        // Each descriptor is set to -1 after closing, so the destructor's call after Stop closes
        // nothing twice.
        for (int* fd : {&master, &slaveSide, &stopEvent}) {
            if (*fd >= 0)
                ::close(*fd);
            *fd = -1;
        }
    }

    ICommsInterface* const slave;
    boost::mutex mutex; // guards the master side against a reply written while the line closes
    int master = -1;
    int slaveSide = -1; // held open so the line never hangs up between the port's opens
    int stopEvent = -1;
    std::unique_ptr<PtySlaveLink> link;
    // Disconnects by itself when the Line is destroyed.
    boost::signals2::scoped_connection replies;
    boost::thread thread;
};

PtySlaveBridge::PtySlaveBridge(std::shared_ptr<ICommsInterface> slave) : slave(std::move(slave))
{
    // The first line opens at once, which is why the slave's Send can be called from construction
    // on.
    ReopenFarEnd();
}

PtySlaveBridge::~PtySlaveBridge()
{
    CloseFarEnd();
}

std::string PtySlaveBridge::SlavePath() const
{
    return path;
}

void PtySlaveBridge::CloseFarEnd()
{
    if (!line)
        return;
    // Stop joins the reader thread before the Line is released.
    line->Stop();
    line.reset();
}

void PtySlaveBridge::ReopenFarEnd()
{
    CloseFarEnd();
    auto fresh = boost::make_shared<Line>(slave.get());
    fresh->Start(fresh);
    // A copy is kept, so SlavePath stays valid without touching the Line.
    path = fresh->Path();
    line = fresh;
}

std::size_t PtySlaveBridge::RequestFrameLength(const Bytes& buffered)
{
    if (buffered.size() < 2)
        return 0;
    // Index 1 is the function code.
    switch (buffered[1]) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
        return FixedRequestBytes;
    case 15:
    case 16:
        // For 01 10 00 00 00 02 04 followed by data, the length is 7 + 4 + 2 = 13.
        return buffered.size() < MultipleWriteHeadBytes ? 0 : MultipleWriteHeadBytes + buffered[6] + CrcBytes;
    case 100:
        // A length byte of 5 gives 3 + 5 + 2 = 10.
        return buffered.size() < MakersCommandHeadBytes ? 0 : MakersCommandHeadBytes + buffered[2] + CrcBytes;
    default:
        // An unknown code takes the whole buffer only once its last two bytes are a valid CRC of
        // the rest, so the frame comes off only when a read ends exactly on it.
        return CrcMatches(buffered.data(), buffered.size()) ? buffered.size() : 0;
    }
}
