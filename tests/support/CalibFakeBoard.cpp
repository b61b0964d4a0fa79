/*
 * Simulates a calibration board that answers framed requests over a pseudo-terminal from its own
 * thread. Serve reads frames made of a length byte N, N payload bytes and a checksum, and drops
 * any frame that is cut short or fails its checksum. It records each good frame and builds the
 * reply with Answer under the mutex, applying and then clearing any one-shot fault. The reply is
 * written paced as on a 9600-baud line, or twice in one write for a repeated reply. The
 * test-facing setters and getters share the same mutex, and the destructor stops the loop by flag
 * and then joins it.
 */
#include "tests/support/CalibFakeBoard.h"

namespace {

constexpr unsigned char Ack = 0;
constexpr unsigned char Nak = 1;
constexpr unsigned char PingCommand = 0;
constexpr unsigned char VersionCommand = 1;
constexpr unsigned char ReadEepromCommand = 2;
constexpr unsigned char WriteEepromCommand = 3;
constexpr unsigned char RoutingCommand = 100;
const std::chrono::milliseconds PollSlice(20);
const std::chrono::milliseconds InterByteLimit(200);

// Negates the byte sum of payload[from, from+count) so that a payload followed by its checksum
// sums to 0 modulo 256. For example, bytes 1 and 2 sum to 3 and get checksum 253, and 1+2+253 =
// 256, which is 0 modulo 256.
unsigned char Checksum(const std::vector<unsigned char>& payload, std::size_t from, std::size_t count)
{
    unsigned char sum = 0;
    for (std::size_t i = from; i < from + count; ++i)
        sum = static_cast<unsigned char>(sum + payload[i]);
    return static_cast<unsigned char>(-sum);
}

} // namespace

CalibFakeBoard::CalibFakeBoard()
{
    tree.SetDeviceTarget("ttyUSB0", pty.SlavePath());
    // A blank EEPROM reads as 0xFF, and the thread starts last so that every member it touches
    // already exists.
    eeprom.fill(0xFF);
    server = std::thread([this] { Serve(); });
}

CalibFakeBoard::~CalibFakeBoard()
{
    // The flag is checked only between frames, so the join can wait one poll slice, or longer
    // while a frame or a paced reply is in progress.
    stopping = true;
    server.join();
}

void CalibFakeBoard::SetNextFault(Fault fault)
{
    boost::lock_guard<boost::mutex> lock(mutex);
    nextFault = fault;
}

void CalibFakeBoard::SetSilent(bool value)
{
    boost::lock_guard<boost::mutex> lock(mutex);
    silent = value;
}

void CalibFakeBoard::SetVersionReply(Bytes data)
{
    boost::lock_guard<boost::mutex> lock(mutex);
    versionReply = std::move(data);
}

CalibFakeBoard::Routing CalibFakeBoard::CurrentRouting() const
{
    boost::lock_guard<boost::mutex> lock(mutex);
    return routing;
}

std::size_t CalibFakeBoard::RoutingCount() const
{
    boost::lock_guard<boost::mutex> lock(mutex);
    return routingCount;
}

std::array<unsigned char, CalibFakeBoard::EepromBytes> CalibFakeBoard::Eeprom() const
{
    boost::lock_guard<boost::mutex> lock(mutex);
    return eeprom;
}

std::vector<CalibFakeBoard::Bytes> CalibFakeBoard::Requests() const
{
    boost::lock_guard<boost::mutex> lock(mutex);
    return requests;
}

bool CalibFakeBoard::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const
{
    boost::unique_lock<boost::mutex> lock(mutex);
    return changed.wait_for(lock, boost::chrono::milliseconds(timeout.count()),
                            [&] { return requests.size() >= count; });
}

std::size_t CalibFakeBoard::BytesOnLine() const
{
    boost::lock_guard<boost::mutex> lock(mutex);
    return bytesOnLine;
}

double CalibFakeBoard::SecondsOnLine() const
{
    // Counts ten bit times per byte, so 960 bytes take exactly 1 second at 9600 baud.
    return static_cast<double>(BytesOnLine()) * 10.0 / BaudRate;
}

void CalibFakeBoard::Serve()
{
    while (!stopping) {
        Bytes frame;
        // Nothing arrived within a poll slice, or the frame was cut short, so loop again and
        // re-check the stopping flag.
        if (!ReadFrame(frame))
            continue;
        // Taken once the whole request has arrived; SendPaced times every reply byte from this
        // moment.
        const Clock::time_point seen = Clock::now();
        const std::size_t length = frame[0];
        if (Checksum(frame, 1, length + 1) != 0)
            continue; // a garbled request gets no answer
        Bytes reply;
        bool repeatReply = false;
        {
            boost::lock_guard<boost::mutex> lock(mutex);
            requests.push_back(frame);
            bytesOnLine += frame.size();
            // A silent board still records the request but never answers, and its pending fault
            // stays set because Answer, which clears it, is not called.
            repeatReply = !silent && nextFault == Fault::RepeatedReply;
            if (!silent)
                reply = Answer(Bytes(frame.begin() + 1, frame.begin() + 1 + static_cast<std::ptrdiff_t>(length)));
        }
        changed.notify_all();
        if (repeatReply) {
            // One write: the copy has arrived by the time the first reply can be read whole.
            const Bytes once = reply;
            reply.insert(reply.end(), once.begin(), once.end());
            pty.Write(reply);
            boost::lock_guard<boost::mutex> lock(mutex);
            bytesOnLine += reply.size();
        } else if (!reply.empty()) {
            SendPaced(reply, seen, frame.size());
            boost::lock_guard<boost::mutex> lock(mutex);
            bytesOnLine += reply.size();
        }
    }
}

bool CalibFakeBoard::ReadFrame(Bytes& frame)
{
    // Waits one poll slice for a length byte, then up to InterByteLimit for each further chunk
    // until N + 2 bytes are held. For example, N = 3 gives five bytes: the length, three payload
    // bytes and the checksum.
    const Bytes first = pty.Read(1, PollSlice);
    if (first.empty())
        return false;
    frame = first;
    const std::size_t rest = static_cast<std::size_t>(first[0]) + 1;
    while (frame.size() < rest + 1) {
        const Bytes more = pty.Read(rest + 1 - frame.size(), InterByteLimit);
        if (more.empty())
            return false; // a frame cut short is dropped
        frame.insert(frame.end(), more.begin(), more.end());
    }
    return true;
}

CalibFakeBoard::Bytes CalibFakeBoard::Answer(const Bytes& payload)
{
    // Called with the mutex held, so the fault applies to this reply only.
    const Fault fault = nextFault;
    nextFault = Fault::None;
    // Replies with N = 0 and checksum 0 without running the command, so no EEPROM or routing
    // change happens.
    if (fault == Fault::EmptyPayload)
        return {0, 0};

    // An empty payload, from a request with N = 0, is handled as a ping.
    const unsigned char command = payload.empty() ? 0 : payload[0];
    const Bytes args(payload.begin() + (payload.empty() ? 0 : 1), payload.end());
    unsigned char status = Ack;
    Bytes data;
    switch (command) {
    case PingCommand:
        break;
    case VersionCommand:
        data = versionReply;
        break;
    case ReadEepromCommand:
        if (args.size() != 1) {
            status = Nak;
            break;
        }
        // Reads from the given address towards the end of the EEPROM, at most 128 bytes. For
        // example, address 200 yields 56 bytes and address 0 yields 128.
        for (std::size_t a = args[0]; a < EepromBytes && data.size() < MaxEepromReadBytes; ++a)
            data.push_back(eeprom[a]);
        break;
    case WriteEepromCommand:
        // The first argument is the address and the rest is the data, and data running past byte
        // 255 is refused. For example, address 250 with 6 bytes passes (250+6 = 256) but 7 bytes
        // is refused; an address alone writes nothing and acks.
        if (args.empty() || args[0] + (args.size() - 1) > EepromBytes) {
            status = Nak;
            break;
        }
        std::copy(args.begin() + 1, args.end(), eeprom.begin() + args[0]);
        break;
    case RoutingCommand:
        // The arguments are input, path code and reference bits. An input of 16 or more is refused
        // and leaves the previous routing and its count unchanged.
        if (args.size() != 3 || args[0] >= NumInputs) {
            status = Nak;
            break;
        }
        routing = Routing{true, args[0], args[1], args[2]};
        ++routingCount;
        break;
    default:
        status = Nak;
        break;
    }
    // Applied after the command has run, so a Nak fault still performs any write or routing and
    // still sends its data.
    if (fault == Fault::Nak)
        status = Nak;

    // WrongEcho flips bit 6 of the echoed command; for example, 100 becomes 36.
    Bytes replyPayload{static_cast<unsigned char>(fault == Fault::WrongEcho ? command ^ 0x40 : command), status};
    replyPayload.insert(replyPayload.end(), data.begin(), data.end());
    Bytes frame{static_cast<unsigned char>(replyPayload.size())};
    frame.insert(frame.end(), replyPayload.begin(), replyPayload.end());
    frame.push_back(Checksum(replyPayload, 0, replyPayload.size()));
    if (fault == Fault::CorruptChecksum)
        ++frame.back();
    // Removes the last payload byte, just before the checksum, while the length byte still counts
    // it, so the receiver ends up one byte short.
    if (fault == Fault::DropByte)
        frame.erase(frame.end() - 2);
    return frame;
}

void CalibFakeBoard::SendPaced(const Bytes& frame, Clock::time_point requestSeen, std::size_t requestBytes)
{
    // The request crossed the line before the board saw it whole; each reply byte takes its own time.
    const std::chrono::duration<double> byteTime(10.0 / BaudRate);
    // Byte k is due (requestBytes + k + 1) byte times after the request was seen. For example,
    // after a 4-byte request the first reply byte goes out 5 byte times, about 5.2 ms, later.
    for (std::size_t k = 0; k < frame.size(); ++k) {
        const auto due = requestSeen +
            std::chrono::duration_cast<Clock::duration>(byteTime * static_cast<double>(requestBytes + k + 1));
        std::this_thread::sleep_until(due);
        pty.Write(Bytes{frame[k]});
    }
}
