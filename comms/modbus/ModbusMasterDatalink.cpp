#include "comms/modbus/ModbusMasterDatalink.h"

#include "comms/async/AsyncTimer.h"
#include "comms/async/CapturedError.h"
#include "comms/modbus/ModbusCrc16.h"
#include "comms/modbus/ModbusError.h"

#include <algorithm>
#include <atomic>
#include <boost/asio/error.hpp>
#include <boost/bind/bind.hpp>
#include <boost/thread/recursive_mutex.hpp>
#include <boost/throw_exception.hpp>
#include <chrono>
#include <list>

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<unsigned char>;

constexpr unsigned char ReadCoils = 1;
constexpr unsigned char ReadDiscreteInputs = 2;
constexpr unsigned char ReadHoldingRegisters = 3;
constexpr unsigned char ReadInputRegisters = 4;
constexpr unsigned char WriteSingleCoil = 5;
constexpr unsigned char WriteSingleRegister = 6;
constexpr unsigned char WriteMultipleCoils = 15;
constexpr unsigned char WriteMultipleRegisters = 16;
constexpr unsigned char HlwCommandFunction = 100;
constexpr std::size_t StandardRequestBytes = 8; // node, function, two 16-bit fields, CRC
constexpr std::size_t EchoBytes = 4; // the address and the value or count
constexpr std::size_t HlwRequestBytes = 7; // node, function, length, command, CRC
constexpr std::size_t HlwHeaderBytes = 3; // the length byte and the command echoed

bool IsCoilState(unsigned value)
{
    return value == 0x0000 || value == 0xFF00;
}

Clock::duration Ms(unsigned ms)
{
    return std::chrono::milliseconds(ms);
}

// A function-100 reply answers the command whose number it echoes.
bool AnswersHlwCommand(const Bytes& message, const Bytes& payload)
{
    if (message.size() < HlwRequestBytes)
        return true;
    if (payload.size() < HlwHeaderBytes)
        boost::throw_exception(Modbus::ReplyTooShortError("hlw-command reply without its command"));
    return payload[1] == message[3] && payload[2] == message[4];
}

// Whether a reply's data part answers this very request: a read's byte count against the count
// asked for and the bytes after it against the byte count, a write's echo against what was sent,
// a maker's command's echoed number. Raises ReplyTooShortError while too few bytes have arrived
// to tell.
bool AnswersRequest(const Bytes& message, const Bytes& payload)
{
    if (message.size() >= 2 && message[1] == HlwCommandFunction)
        return AnswersHlwCommand(message, payload);
    if (message.size() < StandardRequestBytes)
        return true;
    const unsigned char function = message[1];
    switch (function) {
    case ReadCoils:
    case ReadDiscreteInputs:
    case ReadHoldingRegisters:
    case ReadInputRegisters: {
        if (payload.empty())
            boost::throw_exception(Modbus::ReplyTooShortError("reply without its byte count"));
        const unsigned count = static_cast<unsigned>(message[4] << 8 | message[5]);
        const unsigned bytes = function <= ReadDiscreteInputs ? (count + 7) / 8 : 2 * count;
        // Fewer bytes than counted is a frame still coming in: its parser waits for the rest.
        return payload[0] == static_cast<unsigned char>(bytes) && payload.size() - 1 <= payload[0];
    }
    case WriteSingleCoil:
        if (payload.size() >= EchoBytes && !IsCoilState(payload[2] << 8 | payload[3]))
            return true; // no state at all: the parser refuses it with its own text
        [[fallthrough]];
    case WriteSingleRegister:
    case WriteMultipleCoils:
    case WriteMultipleRegisters:
        if (payload.size() < EchoBytes)
            boost::throw_exception(Modbus::ReplyTooShortError("write reply without its echo"));
        return std::equal(payload.begin(), payload.begin() + EchoBytes, message.begin() + 2);
    default:
        return true;
    }
}

// How often the timer, past the deadline, looks again while deliveries wait for the lock: each goes
// first and tells by when it came whether it makes the reply or is too late for it.
constexpr unsigned DrainPollMs = 1;

// Once set, no datalink of the process sends anything more.
std::atomic<bool> trafficHalted{false};

const char* const HaltedText = "sending to the card has stopped: the program is ending";

} // namespace

// The reply timer is armed for one deadline at a time and, when it fires, compares the clock
// with the deadline of whatever is awaited then: a reply that comes in time costs the timer
// nothing, and the timer wakes at most once per reply timeout while requests flow (twice for a
// request that the link was slow to take, and briefly more often while deliveries wait for the
// lock past the deadline).
class ModbusMasterDatalink::Core {
public:
    Core(ICommsInterface* comms, std::uint8_t node) : comms(comms), node(node)
    {
        replyTimer.SetWaitHandler(boost::bind(&Core::OnTimer, this, boost::placeholders::_1));
    }

    void Enqueue(const boost::shared_ptr<Request>& request, RequestHandle* handle)
    {
        boost::lock_guard<boost::recursive_mutex> lock(mutex);
        if (trafficHalted.load())
            boost::throw_exception(Modbus::Error(HaltedText, Modbus::Error::KindProtocol, 0));
        const bool idle = requests.empty();
        *handle = request;
        requests.push_back(request);
        if (idle)
            SendNextRequest(Clock::now());
    }

    void Cancel(const RequestHandle& handle)
    {
        boost::lock_guard<boost::recursive_mutex> lock(mutex);
        boost::shared_ptr<Request> request = handle.lock();
        if (!request)
            return;
        if (inFlight && requests.front() == request)
            request->abandoned = true; // still awaited on the wire
        else
            requests.remove(request);
    }

    void OnDataReceived(std::vector<unsigned char>& bytes)
    {
        // Taken before the lock: whether the bytes came in time counts from when they came, not
        // from when a busy machine let them have the lock.
        const Clock::time_point arrived = Clock::now();
        deliveriesArrived.fetch_add(1); // counted before the lock: a send sees it waiting there
        boost::lock_guard<boost::recursive_mutex> lock(mutex);
        deliveriesEntered.fetch_add(1);
        if (!inFlight) {
            if (guardingLine)
                PushBackQuietLine(Clock::now());
            return;
        }
        if (arrived > replyDeadline) {
            // The reply was not whole by the deadline: whatever comes now is too late for it.
            TimeOut(Clock::now());
            return;
        }
        if (rxOverflow)
            return;
        if (rx.size() + bytes.size() > MaxFrameBytes) {
            rxOverflow = true; // can never be a valid reply: let the request time out
            return;
        }
        rx.insert(rx.end(), bytes.begin(), bytes.end());
        if (!IsCompleteFrame(rx))
            return;

        const Clock::time_point now = Clock::now();
        const boost::shared_ptr<Request> front = requests.front();
        bool outOfStep = false;
        if (!front->abandoned) {
            try {
                CheckReplyAndComplete(*front, outOfStep);
            } catch (const Modbus::ReplyTooShortError&) {
                // The CRC matched by chance: wait for the rest, but not for ever. Counted from
                // after the parser, however long a busy machine kept it.
                const Clock::time_point parsed = Clock::now();
                replyDeadline = std::min(parsed + Ms(replyTimeoutMs), sentAt + Ms(2 * replyTimeoutMs));
                ArmTimerFor(replyDeadline, parsed);
                return;
            } catch (...) {
                front->completion(std::vector<unsigned char>(), CaptureCurrentError());
            }
        }
        requests.pop_front();
        inFlight = false;
        if (outOfStep)
            GuardLine(now); // the reply of this request may still be on its way
        SendNextRequest(Clock::now()); // the completion may have taken long
    }

    void SetReplyTimeoutMs(unsigned ms)
    {
        boost::lock_guard<boost::recursive_mutex> lock(mutex);
        replyTimeoutMs = ms;
    }

    std::size_t DeliveriesWaiting() const
    {
        const std::size_t entered = deliveriesEntered.load();
        return deliveriesArrived.load() - entered;
    }

private:
    void OnTimer(const boost::system::error_code& status)
    {
        if (status == boost::asio::error::operation_aborted)
            return; // replaced by an earlier wake-up, or the timer goes
        boost::lock_guard<boost::recursive_mutex> lock(mutex);
        timerArmed = false;
        if (status) {
            FailOnTimerError(status);
            return;
        }
        const Clock::time_point now = Clock::now();
        if (inFlight) {
            if (now < replyDeadline)
                ArmTimerFor(replyDeadline, now);
            else if (DeliveriesWaiting() != 0)
                ArmTimerFor(now + Ms(DrainPollMs), now); // each judges by when it came
            else
                TimeOut(now);
            return;
        }
        SendNextFromTimer(now);
    }

    void TimeOut(Clock::time_point now)
    {
        GuardLine(now); // a late reply must not pass for the next request's
        FailQueued(boost::copy_exception(Modbus::TimeoutError("No reply from node")));
    }

    void FailQueued(const boost::exception_ptr& error)
    {
        // Taken out first: a completion may queue a new request.
        std::list<boost::shared_ptr<Request>> failed;
        failed.swap(requests);
        inFlight = false;
        for (const auto& request : failed)
            if (!request->abandoned)
                request->completion(std::vector<unsigned char>(), error);
    }

    void FailOnTimerError(const boost::system::error_code& status)
    {
        if (!requests.empty() && !requests.front()->abandoned)
            requests.front()->completion(
                std::vector<unsigned char>(),
                boost::copy_exception(Modbus::Error(status.message(), Modbus::Error::KindProtocol, 0)));
        requests.clear();
        inFlight = false;
    }

    void CheckReplyAndComplete(Request& request, bool& outOfStep)
    {
        if (rx[0] != request.message[0])
            boost::throw_exception(Modbus::Error("wrong node replied!", Modbus::Error::KindProtocol, 0));
        if (rx[1] & 0x80) {
            if (rx.size() >= 5)
                boost::throw_exception(Modbus::Error("node returned an error: " + Modbus::ExceptionCodeText(rx[2]),
                                                     Modbus::Error::KindExceptionReply, rx[2]));
            boost::throw_exception(
                Modbus::Error("node returned an error, with no exception code", Modbus::Error::KindProtocol, 0));
        }
        const std::vector<unsigned char> payload(rx.begin() + 2, rx.end() - 2);
        if (rx[1] != request.message[1] || !AnswersRequest(request.message, payload)) {
            outOfStep = true;
            boost::throw_exception(
                Modbus::Error("node's reply does not correspond to the request sent", Modbus::Error::KindProtocol, 0));
        }
        request.completion(payload, boost::exception_ptr());
    }

    // Sends the front request unless the line must first fall quiet; with the mutex held.
    void SendNextRequest(Clock::time_point now)
    {
        rx.clear();
        rxOverflow = false;
        if (requests.empty())
            return;
        if (trafficHalted.load()) {
            FailQueued(boost::copy_exception(Modbus::Error(HaltedText, Modbus::Error::KindProtocol, 0)));
            return;
        }
        if (deliveriesArrived.load() != deliveriesEntered.load())
            HoldForStaleInput(now);
        if (guardingLine && now < quietUntil) {
            ArmTimerFor(quietUntil, now);
            return;
        }
        guardingLine = false;
        inFlight = true;
        sentAt = now;
        replyDeadline = now + Ms(replyTimeoutMs);
        // Armed first: a request whose Send throws stays in flight and times out.
        ArmTimerFor(replyDeadline, now);
        comms->Send(requests.front()->message);
        // The wait counts from when the link has taken the request, however long that took;
        // the timer, armed earlier, sees the later deadline when it fires.
        sentAt = Clock::now();
        replyDeadline = sentAt + Ms(replyTimeoutMs);
    }

    // On the timer's thread nobody can take a failed send: its request gets the error.
    void SendNextFromTimer(Clock::time_point now)
    {
        while (!requests.empty()) {
            try {
                SendNextRequest(now);
                return;
            } catch (...) {
                const boost::exception_ptr error = CaptureCurrentError();
                if (!requests.front()->abandoned)
                    requests.front()->completion(std::vector<unsigned char>(), error);
                requests.pop_front();
                inFlight = false;
            }
        }
    }

    // From now on incoming bytes are discarded, and the next request waits for a quiet line.
    void GuardLine(Clock::time_point now)
    {
        guardingLine = true;
        guardStartedAt = now;
        quietUntil = now + Ms(QuietLineGuardMs);
    }

    // Bytes that reached the datalink before this send answer no request of it: they are
    // dropped as stray bytes once they get the lock, and the line must fall quiet first.
    void HoldForStaleInput(Clock::time_point now)
    {
        if (!guardingLine)
            GuardLine(now);
        else
            quietUntil =
                std::max(quietUntil, std::min(now + Ms(QuietLineGuardMs), guardStartedAt + Ms(MaxQuietLineWaitMs)));
    }

    void PushBackQuietLine(Clock::time_point now)
    {
        if (now >= quietUntil) {
            guardingLine = false; // the line was quiet long enough: these are stray bytes
            return;
        }
        quietUntil = std::min(now + Ms(QuietLineGuardMs), guardStartedAt + Ms(MaxQuietLineWaitMs));
    }

    // Makes sure the timer fires no later than due; a wake-up already due earlier is kept.
    void ArmTimerFor(Clock::time_point due, Clock::time_point now)
    {
        if (timerArmed && timerDue <= due)
            return;
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(std::max(due - now, Clock::duration::zero()));
        timerArmed = true;
        timerDue = due;
        replyTimer.Start(static_cast<unsigned>(wait.count()));
    }

    ICommsInterface* const comms;
    const std::uint8_t node;
    // Deliveries that reached OnDataReceived, and those of them that got the lock.
    std::atomic<std::size_t> deliveriesArrived{0};
    std::atomic<std::size_t> deliveriesEntered{0};
    boost::recursive_mutex mutex;
    unsigned replyTimeoutMs = ReplyTimeoutMs;
    std::vector<unsigned char> rx;
    bool rxOverflow = false;
    std::list<boost::shared_ptr<Request>> requests;
    bool inFlight = false; // the front request is on the wire
    Clock::time_point sentAt;
    Clock::time_point replyDeadline;
    bool guardingLine = false;
    Clock::time_point guardStartedAt;
    Clock::time_point quietUntil;
    bool timerArmed = false;
    Clock::time_point timerDue;
    AsyncTimer replyTimer; // last: joined before the state its handler uses goes
};

ModbusMasterDatalink::ModbusMasterDatalink(ICommsInterface* comms) : core(boost::make_shared<Core>(comms, node))
{
    ICommsInterface::slot_type slot(boost::bind(&Core::OnDataReceived, core.get(), boost::placeholders::_1));
    slot.track(core);
    rxConnection = comms->ConnectRx(slot);
}

ModbusMasterDatalink::~ModbusMasterDatalink()
{
    rxConnection.disconnect();
    core.reset();
}

void ModbusMasterDatalink::HaltAllTraffic()
{
    trafficHalted.store(true);
}

bool ModbusMasterDatalink::TrafficHalted()
{
    return trafficHalted.load();
}

void ModbusMasterDatalink::Enqueue(const boost::shared_ptr<Request>& request, RequestHandle* handle)
{
    core->Enqueue(request, handle);
}

void ModbusMasterDatalink::CancelRequest(const RequestHandle& handle)
{
    core->Cancel(handle);
}

void ModbusMasterDatalink::SetReplyTimeoutMs(unsigned ms)
{
    core->SetReplyTimeoutMs(ms);
}

std::size_t ModbusMasterDatalink::DeliveriesWaiting() const
{
    return core->DeliveriesWaiting();
}

void ModbusMasterDatalink::BuildMessage(std::vector<unsigned char>& out, std::uint8_t function,
                                        const std::vector<unsigned char>& data) const
{
    if (data.size() > MaxDataBytes)
        throw Modbus::Error("Message data length too long", Modbus::Error::KindProtocol, 0);
    out.clear();
    out.reserve(data.size() + 4);
    out.push_back(node);
    out.push_back(function);
    out.insert(out.end(), data.begin(), data.end());
    const std::uint16_t crc = ModbusCrc16(out.data(), static_cast<std::uint16_t>(out.size()));
    out.push_back(static_cast<unsigned char>(crc & 0xFF));
    out.push_back(static_cast<unsigned char>(crc >> 8));
}

bool ModbusMasterDatalink::IsCompleteFrame(const std::vector<unsigned char>& rx)
{
    if (rx.size() < 4)
        return false;
    const std::uint16_t crc = ModbusCrc16(rx.data(), static_cast<std::uint16_t>(rx.size() - 2));
    return crc == (rx[rx.size() - 1] << 8 | rx[rx.size() - 2]);
}
