/*
 * Simulates a card that carries parameters. The constructor publishes the card type and firmware
 * level and stores each value in an input register (read-only parameters) or a holding register.
 * Send logs every frame as a Request and then drops it (silent), parks it (holding), or passes it
 * to the remembering simulator, which answers through HandleRequest. HandleRequest applies the
 * refusal code, leaves ordinary functions to the base class, and unwraps function 100 into
 * HandleCommand for parameter and label definitions. One mutex guards the log and the switches;
 * Release resends parked frames outside it.
 */
#include "tests/support/ParamsCard.h"

#include "card/HlwCommands.h"
#include "card/KorvanelRegisterMap.h"
#include "tests/support/UserCommandFrame.h"

#include <algorithm>
#include <stdexcept>

namespace {

// A maker's command reply carries at most this many payload bytes (one length byte for all).
constexpr std::size_t MaxReplyPayload = 253;

// Big-endian: 1000 appends 0x03 and then 0xE8.
void AppendUInt16(ParamsCard::Bytes& out, unsigned value)
{
    out.push_back(static_cast<unsigned char>((value >> 8) & 0xFF));
    out.push_back(static_cast<unsigned char>(value & 0xFF));
}

void AppendText(ParamsCard::Bytes& out, const std::string& text)
{
    // A single length byte comes first, then the raw bytes with no terminator: "K" becomes 0x01
    // followed by 'K'.
    out.push_back(static_cast<unsigned char>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

ParamsCard::Bytes Register(std::uint16_t value)
{
    ParamsCard::Bytes bytes;
    AppendUInt16(bytes, value);
    return bytes;
}

bool IsReadOnly(const CardParameter& param)
{
    return (param.flags & CardParameter::ReadOnly) != 0;
}

} // namespace

CardParameter ParamsCard::Parameter(const char* name, const char* units, std::uint16_t address, std::uint32_t flags,
                                    std::vector<EnumLabel> labels)
{
    CardParameter param;
    param.name = name;
    param.units = units;
    param.address = address;
    param.flags = flags;
    param.enumLabels = std::move(labels);
    return param;
}

CardParamsVec ParamsCard::DefaultParams()
{
    const std::uint32_t e = CardParameter::Enumerated, u = CardParameter::Unsigned, t = CardParameter::TimesPowerOfTen,
                        r = CardParameter::ReadOnly;
    return {
        Parameter("Control mode", "", 1000, e | u, {{"Off", 0}, {"Manual", 1}, {"Automatic", 2}, {"Remote", 3}}),
        Parameter("Setpoint",
                  "\xB0"
                  "C",
                  1001, t | 1),
        Parameter("Hysteresis", "K", 1002, t | u | 1),
        Parameter("Flow limit", "l/h", 1003, u | 1),
        Parameter("Valve offset", "%", 1004, t | 2),
        Parameter("Pump run-on", "s", 1005, u),
        Parameter("Alarm relay", "", 1006, e | u, {{"Normally open", 0}, {"Normally closed", 1}}),
        Parameter("Fr\xFChwarnung", "", 1007, e | u, {{"Aus", 0}, {"Ein", 1}, {"Gr\xFCn", 2}}),
        Parameter("Supply temperature",
                  "\xB0"
                  "C",
                  2000, r | t | 1),
        Parameter("Operating hours", "h", 2001, r | u),
    };
}

std::vector<std::uint16_t> ParamsCard::DefaultValues()
{
    // Values follow the DefaultParams order. The -125 for Valve offset is stored as its
    // two's-complement register value, 0xFF83.
    return {2, 215, 15, 45, static_cast<std::uint16_t>(-125), 30, 1, 2, 523, 1234};
}

ParamsCard::ParamsCard(CardParamsVec definitions, std::vector<std::uint16_t> values, unsigned firmwareLevel)
    : params(std::move(definitions))
{
    // The count is checked before any register is written.
    if (values.size() != params.size())
        throw std::invalid_argument("ParamsCard: one value per parameter");
    SetInputBlock(KorvanelRegisters::CardType, Register(CardType));
    SetInputBlock(KorvanelRegisters::FirmwareLevel, Register(static_cast<std::uint16_t>(firmwareLevel)));
    for (std::size_t i = 0; i < params.size(); ++i)
        StoreValue(i, values[i]);
}

void ParamsCard::Send(const std::vector<unsigned char>& frame)
{
    if (frame.size() < 4)
        return;
    Request request;
    request.function = frame[1];
    if (frame.size() >= 6) {
        // Function 100 carries a length byte before the command number.
        const std::size_t at = request.function == 100 ? 3 : 2;
        request.address = static_cast<std::uint16_t>(frame[at] << 8 | frame[at + 1]);
    }
    request.time = std::chrono::steady_clock::now();
    {
        boost::lock_guard<boost::mutex> lock(mutex);
        // Logged as unanswered while silent, which is what SilentCount counts.
        request.answered = !silent;
        requests.push_back(request);
        // The -1 default never equals a 16-bit address. Holding starts before the check below, so
        // the matching read is itself held. Resetting the address makes the trigger fire only
        // once.
        if ((request.function == 3 || request.function == 4) && request.address == holdFromAddress) {
            holding = true;
            holdFromAddress = -1;
        }
        if (silent)
            return;
        if (holding) {
            held.push_back(frame);
            return;
        }
    }
    // Called after the lock is released, because HandleRequest takes the same mutex.
    RememberingSimulator::Send(frame);
}

unsigned char ParamsCard::HandleRequest(unsigned char functionCode, const Bytes& data, Bytes& replyData)
{
    boost::lock_guard<boost::mutex> lock(mutex);
    // A refusal code applies to ordinary register functions as well, not only to maker's commands.
    if (exceptionCode != 0)
        return exceptionCode;
    if (functionCode != 100)
        return RememberingSimulator::HandleRequest(functionCode, data, replyData);
    return HandleUserCommandFrame(data, replyData, [this](std::uint16_t command, const Bytes& payload, Bytes& out) {
        return HandleCommand(command, payload, out);
    });
}

unsigned char ParamsCard::HandleCommand(std::uint16_t command, const Bytes& payload, Bytes& out) const
{
    if (command == HLW_GET_PARAMETER_DEFN) {
        if (payload.size() != 2)
            return IllegalValue;
        const std::size_t index = payload[0] << 8 | payload[1];
        // An index past the end gives a success reply with an empty payload rather than an
        // exception.
        if (index >= params.size())
            return 0;
        const CardParameter& param = params[index];
        AppendText(out, param.name);
        AppendText(out, param.units);
        AppendUInt16(out, param.address);
        AppendUInt16(out, param.flags);
        return 0;
    }
    if (command == HLW_GET_PARAMETER_ENUM_DEFN) {
        if (payload.size() != 4)
            return IllegalValue;
        const std::size_t index = payload[0] << 8 | payload[1];
        std::size_t from = payload[2] << 8 | payload[3];
        if (index >= params.size())
            return 0;
        const std::vector<EnumLabel>& labels = params[index].enumLabels;
        // A reply stops after labelsPerReply labels, or earlier when the next label would pass 253
        // bytes; each label costs its text plus three bytes. With the four Control mode labels and
        // two per reply, a request from 0 returns Off and Manual, and the next request starts from
        // 2.
        for (std::size_t sent = 0; from < labels.size() && sent < labelsPerReply; ++from, ++sent) {
            if (out.size() + 3 + labels[from].label.size() > MaxReplyPayload)
                break;
            AppendText(out, labels[from].label);
            AppendUInt16(out, labels[from].value);
        }
        return 0;
    }
    return IllegalFunction;
}

std::uint16_t ParamsCard::Value(std::size_t index) const
{
    boost::lock_guard<boost::mutex> lock(mutex);
    const CardParameter& param = params.at(index);
    const Bytes bytes = IsReadOnly(param) ? InputBlock(param.address) : HoldingBlock(param.address);
    // A register block shorter than two bytes reads as 0.
    return bytes.size() >= 2 ? static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]) : 0;
}

void ParamsCard::SetValue(std::size_t index, std::uint16_t value)
{
    boost::lock_guard<boost::mutex> lock(mutex);
    StoreValue(index, value);
}

void ParamsCard::StoreValue(std::size_t index, std::uint16_t value)
{
    // Takes no lock: the constructor calls it before any sharing, and SetValue already holds the
    // mutex.
    const CardParameter& param = params.at(index);
    if (IsReadOnly(param))
        SetInputBlock(param.address, Register(value));
    else
        SetHoldingBlock(param.address, Register(value));
}

void ParamsCard::SetLabelsPerReply(std::size_t count)
{
    boost::lock_guard<boost::mutex> lock(mutex);
    // A count of 0 becomes 1, so each request that starts inside the label list returns at least
    // one label unless the size limit stops it.
    labelsPerReply = std::max<std::size_t>(count, 1);
}

void ParamsCard::SetSilent(bool s)
{
    boost::lock_guard<boost::mutex> lock(mutex);
    silent = s;
}

void ParamsCard::SetExceptionCode(unsigned char code)
{
    boost::lock_guard<boost::mutex> lock(mutex);
    exceptionCode = code;
}

void ParamsCard::Hold()
{
    boost::lock_guard<boost::mutex> lock(mutex);
    holding = true;
}

void ParamsCard::HoldFrom(std::uint16_t address)
{
    boost::lock_guard<boost::mutex> lock(mutex);
    holdFromAddress = address;
}

void ParamsCard::Release()
{
    std::vector<std::vector<unsigned char>> frames;
    {
        boost::lock_guard<boost::mutex> lock(mutex);
        holding = false;
        holdFromAddress = -1;
        // Swapping empties the parked list under the lock. The frames are then resent in arrival
        // order and answered from the card's current registers.
        frames.swap(held);
    }
    for (const std::vector<unsigned char>& frame : frames)
        RememberingSimulator::Send(frame);
}

std::size_t ParamsCard::HeldCount() const
{
    boost::lock_guard<boost::mutex> lock(mutex);
    return held.size();
}

std::size_t ParamsCard::SilentCount() const
{
    boost::lock_guard<boost::mutex> lock(mutex);
    return static_cast<std::size_t>(
        std::count_if(requests.begin(), requests.end(), [](const Request& request) { return !request.answered; }));
}

std::vector<ParamsCard::Request> ParamsCard::Requests() const
{
    boost::lock_guard<boost::mutex> lock(mutex);
    return requests;
}

std::size_t ParamsCard::RequestCount() const
{
    boost::lock_guard<boost::mutex> lock(mutex);
    return requests.size();
}

std::size_t ParamsCard::CountOf(unsigned char function, std::uint16_t command) const
{
    boost::lock_guard<boost::mutex> lock(mutex);
    return static_cast<std::size_t>(std::count_if(requests.begin(), requests.end(), [&](const Request& request) {
        // For function 100, command 0 matches every command; for other functions, the command
        // argument is ignored.
        return request.function == function && (function != 100 || command == 0 || request.address == command);
    }));
}

void ParamsCard::ClearRequests()
{
    boost::lock_guard<boost::mutex> lock(mutex);
    requests.clear();
}
