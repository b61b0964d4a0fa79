/*
 * Talks to a card over Modbus through one ScopedModbusRequests: register reads and writes, the
 * maker's numbered commands, and the multi-step configuration and note transfers. A single request
 * returns its future directly or chains a decode through futureThen. Work that blocks on several
 * replies runs a Do* method on a thread through Threaded. The firmware level and the card type are
 * cached after the first read, and they steer the output address shift, the point counts and
 * whether notes exist. Restoring a configuration parses and checks the whole file before sending
 * the first write command.
 */
#include "card/KorvanelCommsCommon.h"

#include "card/CardConfigFile.h"
#include "card/FirmwareTooOldError.h"
#include "card/HlwCommands.h"
#include "card/KorvanelCardType.h"
#include "card/KorvanelEncodings.h"
#include "card/KorvanelFirmware.h"
#include "card/KorvanelRegisterMap.h"
#include "card/ParameterDefinitionParser.h"
#include "comms/async/FuturePtr.h"
#include "comms/modbus/ModbusError.h"

#include <algorithm>
#include <boost/make_shared.hpp>
#include <boost/throw_exception.hpp>
#include <cstring>
#include <sstream>

using namespace KorvanelRegisters;
using Korvanel::IoDirection;

namespace {

using Bytes = std::vector<unsigned char>;

[[noreturn]] void ProtocolError(const std::string& text)
{
    // Every refusal here is a protocol error with code 0.
    boost::throw_exception(Modbus::Error(text, Modbus::Error::KindProtocol, 0));
}

// A reply that holds another number of points than asked for must not reach the views.
template <typename T>
std::vector<T> CheckCount(std::vector<T> values, unsigned asked)
{
    // For example, asking for 16 values and getting 15 raises "card replied with 15 values where
    // 16 were asked for".
    if (values.size() != asked) {
        std::ostringstream text;
        // The classic locale keeps the counts free of digit grouping.
        text.imbue(std::locale::classic());
        text << "card replied with " << values.size() << " values where " << asked << " were asked for";
        ProtocolError(text.str());
    }
    return values;
}

std::uint16_t At(std::uint16_t base, unsigned io)
{
    // The sum is cast to 16 bits, so it wraps past 65535.
    return static_cast<std::uint16_t>(base + io);
}

Bytes BigEndian16(unsigned value)
{
    // High byte first: 300 gives 0x01 0x2C, unlike the little-endian numbers of the file and the
    // floats.
    return {static_cast<unsigned char>((value >> 8) & 0xFF), static_cast<unsigned char>(value & 0xFF)};
}

int DecodeCardType(std::atomic<int>* cachedCardType, boost::future<unsigned short>& reply)
{
    // If the request failed, get() rethrows before the cache is touched.
    const int type = reply.get();
    if (!Korvanel::IsValidCardType(type)) {
        *cachedCardType = 0;
        ProtocolError("Invalid card type returned");
    }
    *cachedCardType = type;
    return type;
}

std::vector<float> DecodeFloats(boost::future<Bytes>& reply)
{
    const Bytes bytes = reply.get();
    // Each float takes 4 bytes; a partial float is refused rather than dropped.
    if (bytes.size() % 4 != 0)
        ProtocolError("Number of bytes not multiple of 4 so can't interpret as floats");
    std::vector<float> values;
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        // Low byte first; the bits are copied into a float as they stand, with no conversion.
        const std::uint32_t bits = static_cast<std::uint32_t>(bytes[i]) |
            static_cast<std::uint32_t>(bytes[i + 1]) << 8 | static_cast<std::uint32_t>(bytes[i + 2]) << 16 |
            static_cast<std::uint32_t>(bytes[i + 3]) << 24;
        float value = 0;
        std::memcpy(&value, &bits, sizeof(value));
        values.push_back(value);
    }
    return values;
}

std::string DecodeString(boost::future<Bytes>& reply)
{
    const Bytes bytes = reply.get();
    return std::string(bytes.begin(), bytes.end());
}

void IgnoreReply(boost::future<Bytes>& reply)
{
    // get() is called only to pass on a request error; the reply bytes are discarded.
    reply.get();
}

} // namespace

KorvanelCommsCommon::KorvanelCommsCommon(ModbusMasterDatalink* modbus) : requests(modbus)
{
}

KorvanelCommsCommon::~KorvanelCommsCommon() = default;

// ---- Identity and health

boost::future<unsigned short> KorvanelCommsCommon::GetFirmwareVersion()
{
    // 0 means not yet read, so a card reporting level 0 is asked every time.
    const std::uint16_t cached = cachedFirmwareVersion;
    if (cached != 0)
        return MakeReadyFuture<unsigned short>(cached);
    // DoGetFirmwareVersion blocks on its reply, so it runs on a thread of its own.
    return Threaded<unsigned short>([this]() { return DoGetFirmwareVersion(); });
}

unsigned short KorvanelCommsCommon::DoGetFirmwareVersion()
{
    const unsigned short level = requests.ReadInputRegister(FirmwareLevel).get();
    cachedFirmwareVersion = level;
    return level;
}

boost::future<int> KorvanelCommsCommon::GetCardType(bool useCache)
{
    const int cached = cachedCardType;
    // With useCache false the card is always read, and the continuation refreshes the cache.
    if (useCache && cached != 0)
        return MakeReadyFuture(cached);
    boost::future<unsigned short> reply = requests.ReadInputRegister(CardType);
    // The continuation captures only the cache's address, and it writes the result or 0 there.
    std::atomic<int>* cache = &cachedCardType;
    return futureThen.Then<unsigned short, int>(
        reply, [cache](boost::future<unsigned short>& f) { return DecodeCardType(cache, f); });
}

boost::future<unsigned int> KorvanelCommsCommon::GetNumInputs()
{
    // Uses the cached type where there is one; an unknown type throws inside the continuation and
    // reaches the caller through the returned future.
    boost::future<int> type = GetCardType(true);
    return futureThen.Then<int, unsigned int>(type,
                                              [](boost::future<int>& f) { return NumInputsForCardType(f.get()); });
}

boost::future<unsigned int> KorvanelCommsCommon::GetNumOutputs()
{
    boost::future<int> type = GetCardType(true);
    return futureThen.Then<int, unsigned int>(type,
                                              [](boost::future<int>& f) { return NumOutputsForCardType(f.get()); });
}

boost::future<std::string> KorvanelCommsCommon::GetVersionString()
{
    // Both reads are queued before the continuation is attached; boost::future cannot be copied,
    // so the second reply is shared into the lambda.
    auto second = boost::make_shared<boost::future<unsigned short>>(requests.ReadInputRegister(VersionSecond));
    boost::future<unsigned short> first = requests.ReadInputRegister(VersionFirst);
    return futureThen.Then<unsigned short, std::string>(first, [second](boost::future<unsigned short>& f) {
        const unsigned short major = f.get();
        // The first reply's value is taken first; second->get() then blocks inside the
        // continuation until the second reply is in.
        return KorvanelEncodings::FormatVersionText(major, second->get());
    });
}

boost::future<float> KorvanelCommsCommon::GetSupplyVoltage()
{
    boost::future<unsigned short> reply = requests.ReadInputRegister(SupplyMillivolts);
    return futureThen.Then<unsigned short, float>(
        reply, [](boost::future<unsigned short>& f) { return KorvanelEncodings::Thousandths(f.get()); });
}

boost::future<unsigned short> KorvanelCommsCommon::GetSerialNumber()
{
    return requests.ReadInputRegister(SerialNumber);
}

boost::future<unsigned short> KorvanelCommsCommon::GetHardwareRevision()
{
    return requests.ReadInputRegister(HardwareRevision);
}

boost::future<unsigned short> KorvanelCommsCommon::GetCalibratedState()
{
    return requests.ReadInputRegister(CalibratedState);
}

boost::future<unsigned short> KorvanelCommsCommon::GetReg909()
{
    return requests.ReadInputRegister(Reg909);
}

boost::future<bool> KorvanelCommsCommon::GetHealthyFlag()
{
    return requests.ReadBool(0, Healthy);
}

// ---- Watchdog and fixed registers

boost::future<bool> KorvanelCommsCommon::GetWatchdogTriggered()
{
    return requests.ReadBool(0, WatchdogTriggered);
}

boost::future<unsigned short> KorvanelCommsCommon::GetWatchdogDelayUntilBusOff()
{
    return requests.ReadHoldingRegister(WatchdogDelayUntilBusOff);
}

boost::future<unsigned short> KorvanelCommsCommon::GetWatchdogDelayUntilRemainingOff()
{
    return requests.ReadHoldingRegister(WatchdogDelayUntilRemainingOff);
}

boost::future<void> KorvanelCommsCommon::SetWatchdogDelayUntilBusOff(unsigned short seconds)
{
    return requests.WriteRegister(WatchdogDelayUntilBusOff, seconds);
}

boost::future<void> KorvanelCommsCommon::SetWatchdogDelayUntilRemainingOff(unsigned short seconds)
{
    return requests.WriteRegister(WatchdogDelayUntilRemainingOff, seconds);
}

boost::future<void> KorvanelCommsCommon::SetSerialNumber(unsigned short serial)
{
    return requests.WriteRegister(SerialNumberWrite, serial);
}

boost::future<unsigned short> KorvanelCommsCommon::ReadRegister(bool holding, std::uint16_t address)
{
    // 1 selects the holding registers and 0 the input registers.
    return requests.ReadRegister(holding ? 1 : 0, address);
}

// ---- Single points, direct

boost::future<unsigned short> KorvanelCommsCommon::GetRawIoValue(IoDirection dir, unsigned int io)
{
    // Inputs come from the input registers and outputs from the holding registers at the same
    // base; this address gets no firmware shift.
    return ReadRegister(dir != Korvanel::Input, At(RawValues, io));
}

boost::future<void> KorvanelCommsCommon::SetRawOutputValue(unsigned int io, unsigned short code)
{
    return requests.WriteRegister(At(RawValues, io), code);
}

boost::future<void> KorvanelCommsCommon::SetIoValue(unsigned int io, float value)
{
    return requests.WriteFloat(At(IoValues, io), value);
}

boost::future<void> KorvanelCommsCommon::SetIoOffset(IoDirection dir, unsigned int io, float offset)
{
    return requests.WriteFloat(At(dir == Korvanel::Input ? Offsets : OutputOffsets, io), offset);
}

boost::future<std::string> KorvanelCommsCommon::GetScalingProfileName(unsigned int id)
{
    return requests.ReadRegistersAsString(0, At(ScalingProfileNames, id), ProfileNameChars);
}

boost::future<std::string> KorvanelCommsCommon::GetScalingProfileUnits(unsigned int id)
{
    return requests.ReadRegistersAsString(0, At(ScalingProfileUnits, id), ProfileUnitsChars);
}

// ---- Blocking helpers

std::uint16_t KorvanelCommsCommon::AdjustIoAddress(std::uint16_t address, IoDirection dir)
{
    // Only output addresses depend on the firmware level. This can block on the firmware read, so
    // it is called only from the Do* methods.
    if (dir != Korvanel::Output)
        return address;
    return KorvanelFirmware::ShiftedAddress(address, dir, GetFirmwareVersion().get());
}

unsigned int KorvanelCommsCommon::GetIoCount(IoDirection dir)
{
    // Any direction other than Input counts the outputs.
    return dir != Korvanel::Input ? GetNumOutputs().get() : GetNumInputs().get();
}

// ---- Single points, threaded

boost::future<std::string> KorvanelCommsCommon::GetIoLabel(IoDirection dir, unsigned int io)
{
    // Runs on a thread because the label's address may first need the firmware level.
    return Threaded<std::string>([this, dir, io]() { return DoGetIoLabel(dir, io); });
}

std::string KorvanelCommsCommon::DoGetIoLabel(IoDirection dir, unsigned int io)
{
    return requests.ReadRegistersAsString(1, AdjustIoAddress(At(Labels, io), dir), LabelChars).get();
}

boost::future<void> KorvanelCommsCommon::SetIoLabel(IoDirection dir, unsigned int io, const std::string& text)
{
    return Threaded<void>([this, dir, io, text]() { DoSetIoLabel(dir, io, text); });
}

void KorvanelCommsCommon::DoSetIoLabel(IoDirection dir, unsigned int io, const std::string& text)
{
    requests.WriteRegistersAsString(AdjustIoAddress(At(Labels, io), dir), text, LabelChars).get();
}

boost::future<std::string> KorvanelCommsCommon::GetIoPartNumber(IoDirection dir, unsigned int io)
{
    return Threaded<std::string>([this, dir, io]() { return DoGetIoPartNumber(dir, io); });
}

std::string KorvanelCommsCommon::DoGetIoPartNumber(IoDirection dir, unsigned int io)
{
    return requests.ReadRegistersAsString(1, AdjustIoAddress(At(PartNumbers, io), dir), PartNumberChars).get();
}

boost::future<void> KorvanelCommsCommon::SetIoPartNumber(IoDirection dir, unsigned int io, const std::string& text)
{
    return Threaded<void>([this, dir, io, text]() { DoSetIoPartNumber(dir, io, text); });
}

void KorvanelCommsCommon::DoSetIoPartNumber(IoDirection dir, unsigned int io, const std::string& text)
{
    requests.WriteRegistersAsString(AdjustIoAddress(At(PartNumbers, io), dir), text, PartNumberChars).get();
}

boost::future<Korvanel::Date> KorvanelCommsCommon::GetCalibrationDate(IoDirection dir, unsigned int io)
{
    return Threaded<Korvanel::Date>([this, dir, io]() { return DoGetCalibrationDate(dir, io); });
}

Korvanel::Date KorvanelCommsCommon::DoGetCalibrationDate(IoDirection dir, unsigned int io)
{
    const Bytes bytes =
        requests.ReadRegistersAsData(1, AdjustIoAddress(At(CalibrationDates, io), dir), CalibrationDateBytes).get();
    // A reply of another length is refused before it reaches Korvanel::Date::FromByteVec.
    if (bytes.size() != CalibrationDateBytes)
        ProtocolError("calibration date reply is not 4 bytes");
    return Korvanel::Date::FromByteVec(bytes);
}

boost::future<void> KorvanelCommsCommon::SetCalibrationDate(IoDirection dir, unsigned int io,
                                                            const Korvanel::Date& date)
{
    return Threaded<void>([this, dir, io, date]() { DoSetCalibrationDate(dir, io, date); });
}

void KorvanelCommsCommon::DoSetCalibrationDate(IoDirection dir, unsigned int io, const Korvanel::Date& date)
{
    requests.WriteRegistersAsData(AdjustIoAddress(At(CalibrationDates, io), dir), date.ToByteVec()).get();
}

boost::future<void> KorvanelCommsCommon::SetIoProfileId(IoDirection dir, unsigned int io, unsigned int id)
{
    return Threaded<void>([this, dir, io, id]() { DoSetIoProfileId(dir, io, id); });
}

void KorvanelCommsCommon::DoSetIoProfileId(IoDirection dir, unsigned int io, unsigned int id)
{
    requests.WriteRegister(AdjustIoAddress(At(ProfileIds, io), dir), static_cast<unsigned short>(id)).get();
}

boost::future<void> KorvanelCommsCommon::SetLowerLimit(IoDirection dir, unsigned int io, short limit)
{
    return Threaded<void>([this, dir, io, limit]() { DoSetLowerLimit(dir, io, limit); });
}

void KorvanelCommsCommon::DoSetLowerLimit(IoDirection dir, unsigned int io, short limit)
{
    requests.WriteRegister(AdjustIoAddress(At(LowerLimits, io), dir), limit).get();
}

boost::future<void> KorvanelCommsCommon::SetUpperLimit(IoDirection dir, unsigned int io, short limit)
{
    return Threaded<void>([this, dir, io, limit]() { DoSetUpperLimit(dir, io, limit); });
}

void KorvanelCommsCommon::DoSetUpperLimit(IoDirection dir, unsigned int io, short limit)
{
    requests.WriteRegister(AdjustIoAddress(At(UpperLimits, io), dir), limit).get();
}

boost::future<void> KorvanelCommsCommon::SetOverrideValue(unsigned int io, float value)
{
    return Threaded<void>([this, io, value]() { DoSetOverrideValue(io, value); });
}

void KorvanelCommsCommon::DoSetOverrideValue(unsigned int io, float value)
{
    // Overrides exist only on outputs, so the output address shift always applies.
    requests.WriteFloat(AdjustIoAddress(At(OverrideValues, io), Korvanel::Output), value).get();
}

boost::future<void> KorvanelCommsCommon::SetOverrideActive(unsigned int io, bool active)
{
    return Threaded<void>([this, io, active]() { DoSetOverrideActive(io, active); });
}

void KorvanelCommsCommon::DoSetOverrideActive(unsigned int io, bool active)
{
    requests.WriteBool(AdjustIoAddress(At(OverrideActive, io), Korvanel::Output), active).get();
}

boost::future<void> KorvanelCommsCommon::ResetLongTermStats(unsigned int ioPoint)
{
    // Checked before the thread starts, so a bad point throws at once rather than through the
    // future.
    if (ioPoint >= LongTermStatsPoints)
        boost::throw_exception(std::runtime_error("ResetLongTermStats: invalid ioPoint"));
    return Threaded<void>([this, ioPoint]() { DoResetLongTermStats(ioPoint); });
}

void KorvanelCommsCommon::DoResetLongTermStats(unsigned int ioPoint)
{
    // The three writes run in order and each is waited on; an error stops the rest, and counters
    // already cleared stay cleared.
    requests.WriteUInt32(At(LongTermLowTimes, ioPoint), 0).get();
    requests.WriteUInt32(At(LongTermHighTimes, ioPoint), 0).get();
    requests.WriteUInt32(At(LongTermPulseCounts, ioPoint), 0).get();
}

// ---- Bulk reads

boost::future<std::vector<float>> KorvanelCommsCommon::GetIoValues(IoDirection dir)
{
    return Threaded<std::vector<float>>([this, dir]() { return DoGetIoValues(dir); });
}

std::vector<float> KorvanelCommsCommon::DoGetIoValues(IoDirection dir)
{
    const unsigned n = GetIoCount(dir);
    // Values use a fixed base; the direction picks the register table instead of shifting the
    // address.
    return CheckCount(requests.ReadFloats(dir != Korvanel::Input ? 1 : 0, IoValues, n).get(), n);
}

boost::future<std::vector<float>> KorvanelCommsCommon::GetIoOffsets(IoDirection dir)
{
    return Threaded<std::vector<float>>([this, dir]() { return DoGetIoOffsets(dir); });
}

std::vector<float> KorvanelCommsCommon::DoGetIoOffsets(IoDirection dir)
{
    // Offsets of both directions are read from the holding registers, and the output address is
    // shifted by firmware level.
    const std::uint16_t address = AdjustIoAddress(Offsets, dir);
    const unsigned n = GetIoCount(dir);
    return CheckCount(requests.ReadFloats(1, address, n).get(), n);
}

boost::future<std::vector<unsigned short>> KorvanelCommsCommon::GetIoProfileIds(IoDirection dir)
{
    return Threaded<std::vector<unsigned short>>([this, dir]() { return DoGetIoProfileIds(dir); });
}

std::vector<unsigned short> KorvanelCommsCommon::DoGetIoProfileIds(IoDirection dir)
{
    const std::uint16_t address = AdjustIoAddress(ProfileIds, dir);
    const unsigned n = GetIoCount(dir);
    // A reply with another count raises a protocol error instead of handing the views a vector of
    // the wrong size.
    return CheckCount(requests.ReadRegisters(1, address, n).get(), n);
}

boost::future<std::vector<short>> KorvanelCommsCommon::GetLowerLimits(IoDirection dir)
{
    return Threaded<std::vector<short>>([this, dir]() { return DoGetLowerLimits(dir); });
}

std::vector<short> KorvanelCommsCommon::DoGetLowerLimits(IoDirection dir)
{
    const std::uint16_t address = AdjustIoAddress(LowerLimits, dir);
    const unsigned n = GetIoCount(dir);
    return CheckCount(requests.ReadRegistersAsInt16s(1, address, n).get(), n);
}

boost::future<std::vector<short>> KorvanelCommsCommon::GetUpperLimits(IoDirection dir)
{
    return Threaded<std::vector<short>>([this, dir]() { return DoGetUpperLimits(dir); });
}

std::vector<short> KorvanelCommsCommon::DoGetUpperLimits(IoDirection dir)
{
    const std::uint16_t address = AdjustIoAddress(UpperLimits, dir);
    const unsigned n = GetIoCount(dir);
    return CheckCount(requests.ReadRegistersAsInt16s(1, address, n).get(), n);
}

boost::future<std::vector<unsigned short>> KorvanelCommsCommon::GetRawIoValues(IoDirection dir)
{
    return Threaded<std::vector<unsigned short>>([this, dir]() { return DoGetRawIoValues(dir); });
}

std::vector<unsigned short> KorvanelCommsCommon::DoGetRawIoValues(IoDirection dir)
{
    const unsigned n = GetIoCount(dir);
    // Raw values, like values, pick the table by direction and take no address shift.
    return CheckCount(requests.ReadRegisters(dir != Korvanel::Input ? 1 : 0, RawValues, n).get(), n);
}

boost::future<std::vector<float>> KorvanelCommsCommon::GetOverrideValues()
{
    return Threaded<std::vector<float>>([this]() { return DoGetOverrideValues(); });
}

std::vector<float> KorvanelCommsCommon::DoGetOverrideValues()
{
    // Sized by the outputs, since overrides apply to outputs only.
    const unsigned n = GetNumOutputs().get();
    const std::uint16_t address = AdjustIoAddress(OverrideValues, Korvanel::Output);
    return CheckCount(requests.ReadFloats(1, address, n).get(), n);
}

boost::future<std::vector<bool>> KorvanelCommsCommon::GetOverrideActiveFlags()
{
    return Threaded<std::vector<bool>>([this]() { return DoGetOverrideActiveFlags(); });
}

std::vector<bool> KorvanelCommsCommon::DoGetOverrideActiveFlags()
{
    const unsigned n = GetNumOutputs().get();
    const std::uint16_t address = AdjustIoAddress(OverrideActive, Korvanel::Output);
    return CheckCount(requests.ReadBools(1, address, n).get(), n);
}

boost::future<std::vector<unsigned int>> KorvanelCommsCommon::GetLongTermLowTimes()
{
    return Threaded<std::vector<unsigned int>>([this]() { return DoGetLongTermLowTimes(); });
}

std::vector<unsigned int> KorvanelCommsCommon::DoGetLongTermLowTimes()
{
    // The long-term statistics are sized by the inputs and read from a fixed address.
    const unsigned n = GetNumInputs().get();
    return CheckCount(requests.ReadUInt32s(1, LongTermLowTimes, n).get(), n);
}

boost::future<std::vector<unsigned int>> KorvanelCommsCommon::GetLongTermHighTimes()
{
    return Threaded<std::vector<unsigned int>>([this]() { return DoGetLongTermHighTimes(); });
}

std::vector<unsigned int> KorvanelCommsCommon::DoGetLongTermHighTimes()
{
    const unsigned n = GetNumInputs().get();
    return CheckCount(requests.ReadUInt32s(1, LongTermHighTimes, n).get(), n);
}

boost::future<std::vector<unsigned int>> KorvanelCommsCommon::GetLongTermPulseCounts()
{
    return Threaded<std::vector<unsigned int>>([this]() { return DoGetLongTermPulseCounts(); });
}

std::vector<unsigned int> KorvanelCommsCommon::DoGetLongTermPulseCounts()
{
    const unsigned n = GetNumInputs().get();
    return CheckCount(requests.ReadUInt32s(1, LongTermPulseCounts, n).get(), n);
}

// ---- Maker's commands

std::vector<unsigned char> KorvanelCommsCommon::Command(std::uint16_t command,
                                                        const std::vector<unsigned char>& payload)
{
    // Blocks until the card replies; an error reply is rethrown by get().
    return requests.HlwCommand(command, payload).get();
}

std::uint16_t KorvanelCommsCommon::NoteIndex(IoDirection dir, unsigned int io)
{
    // Notes are numbered across the whole card, inputs first: on card type 3 (6 inputs), output 2
    // is note 8.
    const unsigned index = dir == Korvanel::Input ? io : GetNumInputs().get() + io;
    // Masked to 16 bits to fit the 2-byte big-endian index sent with the start command.
    return static_cast<std::uint16_t>(index & 0xFFFF);
}

boost::future<std::string> KorvanelCommsCommon::GetIoNote(IoDirection dir, unsigned int io)
{
    return Threaded<std::string>([this, dir, io]() { return DoGetIoNote(dir, io); });
}

std::string KorvanelCommsCommon::DoGetIoNote(IoDirection dir, unsigned int io)
{
    // Older firmware and card types 1 and 2 keep no notes; an empty text is returned without
    // sending any command.
    if (!KorvanelFirmware::HasPointExtras(GetFirmwareVersion().get()))
        return std::string();
    if (!Korvanel::CardTypeKeepsIoNotes(GetCardType(true).get()))
        return std::string();
    // The start command selects the note, and each next command returns the following chunk until
    // one comes back empty.
    Command(HLW_READ_IO_NOTE_START, BigEndian16(NoteIndex(dir, io)));
    std::string text;
    for (;;) {
        const Bytes chunk = Command(HLW_READ_IO_NOTE_NEXT, Bytes());
        if (chunk.empty())
            return text;
        // The card decides when the note ends; one that never does must not exhaust memory.
        if (chunk.size() > HlwLimits::MaxIoNoteRead - text.size())
            ProtocolError("IO note from card is longer than 65536 bytes");
        text.append(chunk.begin(), chunk.end());
    }
}

boost::future<void> KorvanelCommsCommon::SetIoNote(IoDirection dir, unsigned int io, const std::string& text)
{
    // Checked before the thread starts, so the caller gets the error at once. DoSetIoNote does no
    // check itself; DoWriteConfig passes only notes that ParseNotes has held to this limit.
    if (text.size() > HlwLimits::MaxIoNoteWrite)
        boost::throw_exception(Modbus::Error("IO note too long", Modbus::Error::KindProtocol, 0));
    return Threaded<void>([this, dir, io, text]() { DoSetIoNote(dir, io, text); });
}

void KorvanelCommsCommon::DoSetIoNote(IoDirection dir, unsigned int io, const std::string& text)
{
    Command(HLW_WRITE_IO_NOTE_START, BigEndian16(NoteIndex(dir, io)));
    // Sent in chunks of up to 128 bytes: a 300-byte note goes as 128, 128 and 44.
    for (std::size_t at = 0; at < text.size(); at += HlwLimits::UploadChunkBytes) {
        const std::size_t n = std::min(HlwLimits::UploadChunkBytes, text.size() - at);
        Command(HLW_WRITE_IO_NOTE_NEXT, Bytes(text.begin() + at, text.begin() + at + n));
    }
    // An empty next command ends the note. An empty text sends only the start command and this
    // one, which leaves the note empty.
    Command(HLW_WRITE_IO_NOTE_NEXT, Bytes());
}

boost::future<CardParamsVec> KorvanelCommsCommon::GetParameterDefinitions()
{
    return Threaded<CardParamsVec>([this]() { return DoGetParameterDefinitions(); });
}

CardParamsVec KorvanelCommsCommon::DoGetParameterDefinitions()
{
    // Thrown on the worker thread, so it reaches the caller through the future with its type kept.
    if (!KorvanelFirmware::HasParameterDefinitions(GetFirmwareVersion().get()))
        boost::throw_exception(Korvanel::FirmwareTooOldError());
    CardParamsVec params;
    // Definitions are asked for by index from 0 until an empty reply. At the cap the loop stops
    // without error and returns what it has, so a card that never ends the list cannot exhaust
    // memory.
    while (params.size() < HlwLimits::MaxParameters) {
        const unsigned index = static_cast<unsigned>(params.size());
        const Bytes reply = Command(HLW_GET_PARAMETER_DEFN, BigEndian16(index));
        if (reply.empty())
            return params;
        params.push_back(ParameterDefinitionParser::ParseDefinition(reply));
        // The reference stays valid through the label loop, because params grows only at the top
        // of the outer loop.
        CardParameter& param = params.back();
        if (!(param.flags & CardParameter::Enumerated))
            continue;
        while (param.enumLabels.size() < HlwLimits::MaxEnumLabels) {
            // The payload is the parameter's index followed by the number of labels already read,
            // both big-endian, so each request continues where the last one ended.
            Bytes payload = BigEndian16(index);
            const Bytes from = BigEndian16(static_cast<unsigned>(param.enumLabels.size()));
            payload.insert(payload.end(), from.begin(), from.end());
            const Bytes labels = Command(HLW_GET_PARAMETER_ENUM_DEFN, payload);
            if (labels.empty())
                break;
            ParameterDefinitionParser::AppendEnumLabels(labels, param.enumLabels);
        }
        // An enumerated parameter with no labels is refused, since its values could be neither
        // shown nor typed.
        if (param.enumLabels.empty())
            ProtocolError("an enum type parameter doesn't have any allowed enum values");
    }
    return params;
}

boost::future<std::vector<float>> KorvanelCommsCommon::ReadCalibrationTable(unsigned char index)
{
    // The request is queued at once; the floats are decoded in the continuation.
    boost::future<Bytes> reply = requests.HlwCommand(HLW_READ_CALIB_TABLE, Bytes{index});
    return futureThen.Then<Bytes, std::vector<float>>(reply, DecodeFloats);
}

boost::future<void> KorvanelCommsCommon::WriteCalibrationData(unsigned char index, const void* data, unsigned int size)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    Bytes payload;
    payload.reserve(size + 1);
    payload.push_back(index);
    // The index byte comes first, then the data's bytes in memory order.
    payload.insert(payload.end(), bytes, bytes + size);
    boost::future<Bytes> reply = requests.HlwCommand(HLW_WRITE_CALIB_DATA, payload);
    return futureThen.Then<Bytes, void>(reply, IgnoreReply);
}

boost::future<void> KorvanelCommsCommon::WriteCalibTable(unsigned char index, std::array<float, 16> values)
{
    // 16 floats make 64 bytes after the index byte, in the host's float layout.
    return WriteCalibrationData(index, values.data(), sizeof(values));
}

boost::future<void> KorvanelCommsCommon::WriteCalibValue(unsigned char index, float value)
{
    return WriteCalibrationData(index, &value, sizeof(value));
}

boost::future<void> KorvanelCommsCommon::BeginCalibrationWrite()
{
    // The single payload byte selects the begin (0) or the end (1) of a calibration store.
    boost::future<Bytes> reply = requests.HlwCommand(HLW_CALIB_STORE, Bytes{0});
    return futureThen.Then<Bytes, void>(reply, IgnoreReply);
}

boost::future<void> KorvanelCommsCommon::EndCalibrationWrite()
{
    boost::future<Bytes> reply = requests.HlwCommand(HLW_CALIB_STORE, Bytes{1});
    return futureThen.Then<Bytes, void>(reply, IgnoreReply);
}

boost::future<std::string> KorvanelCommsCommon::GetSoftwareBuildDate()
{
    boost::future<Bytes> reply = requests.HlwCommand(HLW_GET_BUILD_DATE, Bytes());
    return futureThen.Then<Bytes, std::string>(reply, DecodeString);
}

// ---- Configuration

boost::future<std::vector<unsigned char>> KorvanelCommsCommon::ReadConfig()
{
    return Threaded<Bytes>([this]() { return DoReadConfig(); });
}

std::vector<unsigned char> KorvanelCommsCommon::DoReadConfig()
{
    Bytes config = Command(HLW_READ_CONFIG_START, Bytes());
    // The start reply must be exactly 4 bytes; they open the configuration, and DoWriteConfig
    // sends them back with the write start command.
    if (config.size() != 4)
        ProtocolError("Invalid response to HLW_READ_CONFIG_START");
    for (;;) {
        const Bytes chunk = Command(HLW_READ_CONFIG_NEXT, Bytes());
        if (chunk.empty())
            break;
        // config.size() stays within MaxConfigRead, so the subtraction cannot wrap.
        if (chunk.size() > HlwLimits::MaxConfigRead - config.size())
            ProtocolError("configuration from card is longer than 1048576 bytes");
        config.insert(config.end(), chunk.begin(), chunk.end());
    }
    CardConfigFile::Notes notes;
    const unsigned numInputs = GetNumInputs().get();
    // One note is read per point; DoGetIoNote returns empty text for cards without notes, so the
    // file always holds one entry per point.
    for (unsigned i = 0; i < numInputs; ++i)
        notes.inputs.push_back(DoGetIoNote(Korvanel::Input, i));
    const unsigned numOutputs = GetNumOutputs().get();
    for (unsigned i = 0; i < numOutputs; ++i)
        notes.outputs.push_back(DoGetIoNote(Korvanel::Output, i));
    // The card type comes from the cache and is written into the file's header.
    return CardConfigFile::Build(GetCardType(true).get(), config, notes);
}

boost::future<void> KorvanelCommsCommon::WriteConfig(const std::vector<unsigned char>& data)
{
    return Threaded<void>([this, data]() { DoWriteConfig(data); });
}

void KorvanelCommsCommon::DoWriteConfig(const std::vector<unsigned char>& data)
{
    CardConfigFile::CheckHeader(data);
    // Compared before Parse; CheckHeader already guaranteed that data[1] exists.
    if (data[1] != GetCardType(true).get())
        boost::throw_exception(std::runtime_error("config data is for a different type of card (input vs output etc)"));
    const CardConfigFile file = CardConfigFile::Parse(data);

    // Every note entry is checked before the first command, so a corrupt file changes nothing.
    const bool writeNotes = KorvanelFirmware::HasPointExtras(GetFirmwareVersion().get()) &&
        Korvanel::CardTypeKeepsIoNotes(GetCardType(true).get());
    CardConfigFile::Notes notes;
    // When the card keeps no notes, notes stays empty and no note commands are sent.
    if (writeNotes) {
        const unsigned numInputs = GetIoCount(Korvanel::Input);
        const unsigned numOutputs = GetIoCount(Korvanel::Output);
        if (file.HasNotes()) {
            // ParseNotes throws on any bad entry, which happens before any command reaches the
            // card.
            notes = file.ParseNotes(numInputs, numOutputs);
        } else {
            // A file without notes (version 1, or an empty block) clears every point's note with
            // empty texts.
            notes.inputs.resize(numInputs);
            notes.outputs.resize(numOutputs);
        }
    }

    const Bytes& config = file.Config();
    try {
        // The first 4 configuration bytes travel with the start command; Parse has ensured there
        // are at least 4.
        Command(HLW_WRITE_CONFIG_START, Bytes(config.begin(), config.begin() + 4));
    } catch (const Modbus::Error& e) {
        // Only exception code 3 to the start command is replaced with an explanatory message; any
        // other error passes on unchanged.
        if (e.kind != Modbus::Error::KindExceptionReply || e.exceptionCode != 3)
            throw;
        boost::throw_exception(
            Modbus::Error("card is not accepting the configuration - probably card firmware needs updating",
                          Modbus::Error::KindExceptionReply, 3));
    }
    // Sends chunks of up to 128 bytes and then a zero-length one that ends the upload: 300
    // configuration bytes go as 128, 128, 40 and 0 after the 4-byte head.
    for (std::size_t at = 4;;) {
        const std::size_t n = std::min(HlwLimits::UploadChunkBytes, config.size() - at);
        Command(HLW_WRITE_CONFIG_NEXT, Bytes(config.begin() + at, config.begin() + at + n));
        if (n == 0)
            break;
        at += n;
    }

    // Notes are written after the configuration, inputs first, then outputs.
    for (std::size_t i = 0; i < notes.inputs.size(); ++i)
        DoSetIoNote(Korvanel::Input, static_cast<unsigned>(i), notes.inputs[i]);
    for (std::size_t i = 0; i < notes.outputs.size(); ++i)
        DoSetIoNote(Korvanel::Output, static_cast<unsigned>(i), notes.outputs[i]);
}
