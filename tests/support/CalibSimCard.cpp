/*
 * Simulates a card on top of RememberingSimulator: register requests are answered from its stored
 * blocks, and function-100 command frames from its own calibration state. Every request passes
 * through HandleRequest, which takes the card's one mutex and runs HandleLocked, then wakes
 * WaitFor. HandleLocked goes through the watcher, the busy check, the scripted failure, raw reads,
 * plain registers and commands, in that order. Calibration entries written between a begin and an
 * end of CalibStore go into a pending map and are copied to the committed entries only at the end,
 * which also starts the busy period. The test-side setters and getters share the same mutex, and
 * the raw source and the filters run with it held.
 */
#include "tests/support/CalibSimCard.h"

#include "card/KorvanelRegisterMap.h"
#include "tests/support/UserCommandFrame.h"

#include <cstring>

namespace {

constexpr unsigned NumPoints = 16;
constexpr std::uint16_t ReadConfigStart = 1;
constexpr std::uint16_t ReadConfigNext = 2;
constexpr std::uint16_t ReadCalibTable = 5;
constexpr std::uint16_t CalibStore = 6;
constexpr std::uint16_t WriteCalibData = 7;

// Big-endian, high byte first, as the register blocks hold them.
std::vector<unsigned char> UInt16Bytes(unsigned value)
{
    return {static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
}

unsigned short UInt16From(const std::vector<unsigned char>& block)
{
    // A block shorter than two bytes reads as 0.
    return block.size() >= 2 ? static_cast<unsigned short>(block[0] << 8 | block[1]) : 0;
}

bool IsWrite(unsigned char function)
{
    // The Modbus write functions: single and multiple coils, single and multiple holding
    // registers.
    return function == 5 || function == 6 || function == 15 || function == 16;
}

void AppendFloats(std::vector<unsigned char>& out, const std::vector<float>& values)
{
    for (float value : values) {
        unsigned char bytes[4];
        std::memcpy(bytes, &value, 4); // little-endian, as the card sends them
        out.insert(out.end(), bytes, bytes + 4);
    }
}

} // namespace

CalibSimCard::CalibSimCard(int cardType, unsigned short serialNumber) : cardType(cardType)
{
    namespace Regs = KorvanelRegisters;
    SetInputBlock(Regs::CardType, UInt16Bytes(static_cast<unsigned>(cardType)));
    SetInputBlock(Regs::FirmwareLevel, UInt16Bytes(FirmwareLevel));
    SetInputBlock(Regs::SerialNumber, UInt16Bytes(serialNumber));
    SetInputBlock(Regs::VersionFirst, UInt16Bytes(2));
    SetInputBlock(Regs::VersionSecond, UInt16Bytes(7));
    SetInputBlock(Regs::HardwareRevision, UInt16Bytes(3));
    SetInputBlock(Regs::SupplyMillivolts, UInt16Bytes(24100));
    SetInputBlock(Regs::CalibratedState, UInt16Bytes(1));
    SetDiscreteInput(Regs::Healthy, true);
    // Only an Output Card starts with watchdog delays; an Input Card reads 0 for both.
    const unsigned watchdogDelay = cardType == 2 ? DefaultWatchdogDelay : 0;
    SetHoldingBlock(Regs::WatchdogDelayUntilBusOff, UInt16Bytes(watchdogDelay));
    SetHoldingBlock(Regs::WatchdogDelayUntilRemainingOff, UInt16Bytes(watchdogDelay));
}

unsigned CalibSimCard::EntryCount(int cardType)
{
    // An Input Card has 8 entries; any other type has 4.
    return cardType == 1 ? 8 : 4;
}

unsigned CalibSimCard::EntrySize(int cardType, unsigned index)
{
    if (index >= EntryCount(cardType))
        return 0;
    // Input Card entries 4 and 7 hold one float and every other entry holds 16; an index past the
    // count has size 0, which the command handlers treat as invalid.
    return cardType == 1 && (index == 4 || index == 7) ? 1 : NumPoints;
}

void CalibSimCard::SetRawSource(RawSource source)
{
    boost::lock_guard<boost::mutex> lock(mutex);
    rawSource = std::move(source);
}

void CalibSimCard::SetBusyPeriod(std::chrono::milliseconds period)
{
    boost::lock_guard<boost::mutex> lock(mutex);
    busyPeriod = period;
}

void CalibSimCard::EndBusyIn(std::chrono::milliseconds period)
{
    boost::lock_guard<boost::mutex> lock(mutex);
    // Outside a busy period this does nothing, so it cannot start one.
    if (Clock::now() < busyUntil)
        busyUntil = Clock::now() + period;
}

void CalibSimCard::RefuseCommand(std::uint16_t number, unsigned char code)
{
    boost::lock_guard<boost::mutex> lock(mutex);
    refusedCommands[number] = code;
}

void CalibSimCard::FailNextRequest(RequestFilter filter, unsigned char code)
{
    boost::lock_guard<boost::mutex> lock(mutex);
    failFilter = std::move(filter);
    failCode = code;
}

void CalibSimCard::WatchRequests(RequestFilter watcher)
{
    boost::lock_guard<boost::mutex> lock(mutex);
    this->watcher = std::move(watcher);
}

std::vector<float> CalibSimCard::Entry(unsigned index) const
{
    boost::lock_guard<boost::mutex> lock(mutex);
    return EntryLocked(index);
}

void CalibSimCard::SetEntry(unsigned index, const std::vector<float>& values)
{
    boost::lock_guard<boost::mutex> lock(mutex);
    // Stored as given, with no check of its size against EntrySize.
    entries[index] = values;
}

void CalibSimCard::ReplyToTableRead(unsigned index, Bytes reply)
{
    boost::lock_guard<boost::mutex> lock(mutex);
    if (reply.empty())
        tableReadReplies.erase(index);
    else
        tableReadReplies[index] = std::move(reply);
}

unsigned short CalibSimCard::HoldingRegister(unsigned address) const
{
    boost::lock_guard<boost::mutex> lock(mutex);
    return UInt16From(HoldingBlock(address));
}

unsigned short CalibSimCard::InputRegister(unsigned address) const
{
    boost::lock_guard<boost::mutex> lock(mutex);
    return UInt16From(InputBlock(address));
}

unsigned short CalibSimCard::OutputCode(unsigned output) const
{
    // An output's code is its holding register at RawValues plus the output number.
    return HoldingRegister(KorvanelRegisters::RawValues + output);
}

std::vector<unsigned short> CalibSimCard::WritesTo(unsigned address) const
{
    boost::lock_guard<boost::mutex> lock(mutex);
    auto it = holdingWrites.find(address);
    return it == holdingWrites.end() ? std::vector<unsigned short>() : it->second;
}

std::size_t CalibSimCard::WriteCount() const
{
    boost::lock_guard<boost::mutex> lock(mutex);
    return writes;
}

unsigned CalibSimCard::CalibWritesBegun() const
{
    boost::lock_guard<boost::mutex> lock(mutex);
    return calibWritesBegun;
}

unsigned CalibSimCard::CalibWritesEnded() const
{
    boost::lock_guard<boost::mutex> lock(mutex);
    return calibWritesEnded;
}

bool CalibSimCard::InCalibWrite() const
{
    boost::lock_guard<boost::mutex> lock(mutex);
    return inCalibWrite;
}

bool CalibSimCard::WaitFor(const std::function<bool(const CalibSimCard&)>& pred,
                           std::chrono::milliseconds timeout) const
{
    // The deadline is checked only after pred, so pred is checked at least once even with a zero
    // timeout.
    const auto deadline = Clock::now() + timeout;
    boost::unique_lock<boost::mutex> lock(mutex);
    for (;;) {
        lock.unlock();
        // pred runs unlocked because it calls the card's own getters, which take this same
        // non-recursive mutex.
        if (pred(*this))
            return true;
        lock.lock();
        if (Clock::now() >= deadline)
            return false;
        // Woken by HandleRequest, or after 20 ms at most, so changes made outside requests are
        // still seen.
        changed.wait_for(lock, boost::chrono::milliseconds(20));
    }
}

CalibSimCard::Bytes CalibSimCard::ConfigBytes() const
{
    boost::lock_guard<boost::mutex> lock(mutex);
    return ConfigBytesLocked();
}

unsigned char CalibSimCard::HandleRequest(unsigned char functionCode, const Bytes& data, Bytes& replyData)
{
    unsigned char code = 0;
    {
        boost::lock_guard<boost::mutex> lock(mutex);
        code = HandleLocked(functionCode, data, replyData);
    }
    // Notified after unlocking, so a woken WaitFor can take the lock at once.
    changed.notify_all();
    return code;
}

unsigned char CalibSimCard::HandleLocked(unsigned char functionCode, const Bytes& data, Bytes& replyData)
{
    // The watcher sees the request before the busy check, so it also sees requests answered with
    // BusyCode.
    if (watcher)
        watcher(functionCode, data);
    if (Clock::now() < busyUntil)
        return BusyCode;
    // A request refused as busy does not use up the failure filter; the first request that gets
    // this far and matches does.
    if (failFilter && failFilter(functionCode, data)) {
        failFilter = RequestFilter();
        return failCode;
    }
    // Both are big-endian: for reads they are the start address and the count, for function 6 the
    // address and the value.
    const unsigned address = data.size() >= 2 ? static_cast<unsigned>(data[0] << 8 | data[1]) : 0;
    const unsigned countOrValue = data.size() >= 4 ? static_cast<unsigned>(data[2] << 8 | data[3]) : 0;

    // A one-register read of an input register from RawValues to RawValues+15 on an Input Card
    // with a source is answered by the source; wider reads fall through to the stored registers.
    if (functionCode == 4 && cardType == 1 && rawSource && countOrValue == 1 &&
        address >= KorvanelRegisters::RawValues && address < KorvanelRegisters::RawValues + NumPoints) {
        const unsigned short raw = rawSource(address - KorvanelRegisters::RawValues);
        // The reply is a byte count of 2 followed by the value, high byte first.
        replyData = {2, static_cast<unsigned char>(raw >> 8), static_cast<unsigned char>(raw)};
        return 0;
    }
    if (IsWrite(functionCode))
        ++writes;
    if (functionCode != 100) {
        const unsigned char code = RememberingSimulator::HandleRequest(functionCode, data, replyData);
        if (code == 0 && functionCode == 6) {
            holdingWrites[address].push_back(static_cast<unsigned short>(countOrValue));
            // Writing the serial number register also updates the serial number input register, so
            // a read-back shows the new value.
            if (address == KorvanelRegisters::SerialNumberWrite)
                SetInputBlock(KorvanelRegisters::SerialNumber, UInt16Bytes(countOrValue));
        }
        return code;
    }

    // The frame helper decodes the command number and payload and calls back here, all still under
    // the card's lock.
    return HandleUserCommandFrame(data, replyData, [this](std::uint16_t number, const Bytes& payload, Bytes& out) {
        return HandleCommand(number, payload, out);
    });
}

unsigned char CalibSimCard::HandleCommand(std::uint16_t number, const Bytes& payload, Bytes& out)
{
    auto refused = refusedCommands.find(number);
    // A refused command is answered with its code before anything else, so it counts no write and
    // changes no state.
    if (refused != refusedCommands.end())
        return refused->second;
    switch (number) {
    case ReadConfigStart:
        // Takes a fresh snapshot on each start; the first reply is its first 4 bytes: card type,
        // firmware level and the serial number.
        configOut = ConfigBytesLocked();
        out.assign(configOut.begin(), configOut.begin() + 4);
        configCursor = 4;
        return 0;
    case ReadConfigNext: {
        const std::size_t count =
            std::min(ConfigChunkBytes, configOut.size() - std::min(configCursor, configOut.size()));
        out.assign(configOut.begin() + static_cast<std::ptrdiff_t>(configCursor),
                   configOut.begin() + static_cast<std::ptrdiff_t>(configCursor + count));
        configCursor += count;
        return 0;
    }
    case ReadCalibTable: {
        if (payload.size() != 1 || EntrySize(cardType, payload[0]) == 0)
            return IllegalValue;
        auto scripted = tableReadReplies.find(payload[0]);
        if (scripted != tableReadReplies.end())
            out = scripted->second;
        else
            AppendFloats(out, EntryLocked(payload[0]));
        return 0;
    }
    case CalibStore:
        // Counted before the payload is checked, so a malformed store also counts as a write.
        ++writes;
        if (payload.size() != 1 || payload[0] > 1)
            return IllegalValue;
        if (payload[0] == 0) {
            inCalibWrite = true;
            // A second begin throws away whatever an unfinished write left pending.
            pendingEntries.clear();
            ++calibWritesBegun;
            return 0;
        }
        if (!inCalibWrite)
            return SlaveFailure;
        for (const auto& entry : pendingEntries)
            entries[entry.first] = entry.second;
        pendingEntries.clear();
        inCalibWrite = false;
        ++calibWritesEnded;
        // From here every request is refused with BusyCode until busyPeriod has passed or
        // EndBusyIn cuts it short.
        busyUntil = Clock::now() + busyPeriod;
        return 0;
    case WriteCalibData: {
        ++writes;
        if (!inCalibWrite)
            return SlaveFailure;
        const unsigned size = payload.empty() ? 0 : EntrySize(cardType, payload[0]);
        // The payload is the index, then 4 bytes per float: a table on an Input Card takes 65
        // bytes, and entries 4 and 7 take 5.
        if (size == 0 || payload.size() != 1 + 4 * size)
            return IllegalValue;
        std::vector<float> values(size);
        std::memcpy(values.data(), payload.data() + 1, 4 * size);
        // Held until the end of the write; a second write to the same index replaces the first.
        pendingEntries[payload[0]] = values;
        return 0;
    }
    default:
        return IllegalFunction;
    }
}

CalibSimCard::Bytes CalibSimCard::ConfigBytesLocked() const
{
    // Opaque to the program: the card's identity, watchdog delays and calibration entries.
    Bytes config{static_cast<unsigned char>(cardType), static_cast<unsigned char>(FirmwareLevel)};
    const Bytes serial = InputBlock(KorvanelRegisters::SerialNumber);
    config.insert(config.end(), serial.begin(), serial.end());
    for (unsigned address :
         {KorvanelRegisters::WatchdogDelayUntilBusOff, KorvanelRegisters::WatchdogDelayUntilRemainingOff}) {
        const Bytes delay = HoldingBlock(address);
        config.insert(config.end(), delay.begin(), delay.end());
    }
    // Entries in index order, each as zeros when never written.
    for (unsigned index = 0; index < EntryCount(cardType); ++index)
        AppendFloats(config, EntryLocked(index));
    return config;
}

std::vector<float> CalibSimCard::EntryLocked(unsigned index) const
{
    auto it = entries.find(index);
    if (it != entries.end())
        return it->second;
    // Zeros of the entry's size; an index with no entry gives an empty vector.
    return std::vector<float>(EntrySize(cardType, index), 0.0f);
}
