/*
 * Turns each Modbus operation into one queued request: it picks the function code, builds the data
 * with ModbusRequestData and hands a ModbusReplyParsers parser to SendRequest, which records a
 * handle in the list before queueing. Read counts that could not be answered in one frame are
 * refused at once. The caller gets a future that has already failed with a protocol Modbus::Error,
 * so it sees this failure the same way as a reply error. PurgeExpired drops the handles of
 * requests already done, both before each new request and in the destructor, which cancels only
 * those left.
 */
#include "comms/modbus/ScopedModbusRequests.h"

#include "comms/async/FuturePtr.h"
#include "comms/modbus/ModbusError.h"
#include "comms/modbus/ModbusReplyParsers.h"
#include "comms/modbus/ModbusRequestData.h"

#include <boost/throw_exception.hpp>

using namespace ModbusReplyParsers;
using namespace ModbusRequestData;

namespace {

constexpr std::uint8_t ReadCoils = 1;
constexpr std::uint8_t ReadDiscreteInputs = 2;
constexpr std::uint8_t ReadHoldingRegisters = 3;
constexpr std::uint8_t ReadInputRegisters = 4;
constexpr std::uint8_t WriteSingleCoil = 5;
constexpr std::uint8_t WriteSingleRegister = 6;
constexpr std::uint8_t WriteMultipleRegisters = 16;
constexpr std::uint8_t MakersCommand = 100;

// Type 1 gives function 3 and any other value function 4; ReadInputRegister and
// ReadHoldingRegister pass 0 and 1.
std::uint8_t RegisterFunction(int type)
{
    return type == 1 ? ReadHoldingRegisters : ReadInputRegisters;
}

// Type 0 gives function 2 (discrete inputs) and any other value function 1 (coils).
std::uint8_t BitFunction(int type)
{
    return type == 0 ? ReadDiscreteInputs : ReadCoils;
}

template <typename T>
boost::future<T> FailedWith(const char* text)
{
    // Thrown through boost::throw_exception so that boost::current_exception can capture it for
    // the failed future; the error never leaves this function.
    try {
        boost::throw_exception(Modbus::Error(text, Modbus::Error::KindProtocol, 0));
    } catch (...) {
        return MakeFailedFuture<T>(boost::current_exception());
    }
}

// A read whose reply could not fit in a frame would only time out: refused before queueing.
bool TooManyRegisters(std::uint64_t count)
{
    // Takes 64 bits so that doubled counts cannot wrap: 2 * 0x80000000 would be 0 in unsigned
    // arithmetic and would pass the check.
    return count > ScopedModbusRequests::MaxRegistersPerRead;
}

const char* const TooManyRegistersText = "too many registers in one go";

} // namespace

ScopedModbusRequests::ScopedModbusRequests(ModbusMasterDatalink* link) : link(link)
{
}

ScopedModbusRequests::~ScopedModbusRequests()
{
    // Finished requests are dropped first, so only requests still outstanding are cancelled.
    PurgeExpired();
    for (const auto& handle : handles)
        link->CancelRequest(handle);
}

void ScopedModbusRequests::PurgeExpired()
{
    handles.remove_if([](const ModbusMasterDatalink::RequestHandle& handle) { return handle.expired(); });
}

boost::future<std::vector<unsigned short>> ScopedModbusRequests::ReadRegisters(int type, std::uint16_t addr,
                                                                               unsigned count)
{
    // A read of nothing completes at once and never reaches the link.
    if (count == 0)
        return MakeReadyFuture(std::vector<unsigned short>());
    if (TooManyRegisters(count))
        return FailedWith<std::vector<unsigned short>>(TooManyRegistersText);
    return SendRequest<std::vector<unsigned short>>(RegisterFunction(type), ReadRegistersData(addr, count),
                                                    ParseReadRegistersAsUInt16s);
}

boost::future<std::vector<short>> ScopedModbusRequests::ReadRegistersAsInt16s(int type, std::uint16_t addr,
                                                                              unsigned count)
{
    if (count == 0)
        return MakeReadyFuture(std::vector<short>());
    if (TooManyRegisters(count))
        return FailedWith<std::vector<short>>(TooManyRegistersText);
    return SendRequest<std::vector<short>>(RegisterFunction(type), ReadRegistersData(addr, count),
                                           ParseReadRegistersAsInt16s);
}

boost::future<std::vector<float>> ScopedModbusRequests::ReadFloats(int type, std::uint16_t addr, unsigned count)
{
    if (count == 0)
        return MakeReadyFuture(std::vector<float>());
    // Each float takes two registers: 62 floats ask for 124 registers and pass, while 63 ask for
    // 126 and fail.
    if (TooManyRegisters(2ull * count))
        return FailedWith<std::vector<float>>(TooManyRegistersText);
    return SendRequest<std::vector<float>>(RegisterFunction(type), ReadRegistersData(addr, 2 * count),
                                           ParseReadRegistersAsFloats);
}

boost::future<std::vector<unsigned int>> ScopedModbusRequests::ReadUInt32s(int type, std::uint16_t addr, unsigned count)
{
    if (count == 0)
        return MakeReadyFuture(std::vector<unsigned int>());
    // Two registers per value, checked the same way as floats.
    if (TooManyRegisters(2ull * count))
        return FailedWith<std::vector<unsigned int>>(TooManyRegistersText);
    return SendRequest<std::vector<unsigned int>>(RegisterFunction(type), ReadRegistersData(addr, 2 * count),
                                                  ParseReadRegistersAsUInt32s);
}

boost::future<unsigned short> ScopedModbusRequests::ReadRegister(int type, std::uint16_t addr)
{
    // Asks for exactly one register, so no count check is needed.
    return SendRequest<unsigned short>(RegisterFunction(type), ReadRegistersData(addr, 1), ParseReadRegisterReply);
}

boost::future<unsigned short> ScopedModbusRequests::ReadInputRegister(std::uint16_t addr)
{
    return ReadRegister(0, addr);
}

boost::future<unsigned short> ScopedModbusRequests::ReadHoldingRegister(std::uint16_t addr)
{
    return ReadRegister(1, addr);
}

boost::future<void> ScopedModbusRequests::WriteRegister(std::uint16_t addr, unsigned short value)
{
    return SendRequest<void>(WriteSingleRegister, WriteRegisterData(addr, value), ParseWriteRegistersReply);
}

boost::future<void> ScopedModbusRequests::WriteRegister(std::uint16_t addr, short value)
{
    return SendRequest<void>(WriteSingleRegister, WriteRegisterData(addr, value), ParseWriteRegistersReply);
}

boost::future<bool> ScopedModbusRequests::ReadBool(int type, std::uint16_t addr)
{
    // A one-bit read from the bit table that type selects.
    return SendRequest<bool>(BitFunction(type), ReadRegistersData(addr, 1), ParseReadBoolReply);
}

boost::future<std::vector<bool>> ScopedModbusRequests::ReadBools(int type, std::uint16_t addr, unsigned count)
{
    // Zero is refused here, unlike the register reads, which return an empty result at once.
    if (count < 1 || count > MaxBoolsPerRead)
        return FailedWith<std::vector<bool>>("too few/many discrete vals in one go");
    // The parser is given the requested count because the reply packs bits into whole bytes: 10
    // bits arrive in 2 bytes.
    return SendRequest<std::vector<bool>>(
        BitFunction(type), ReadRegistersData(addr, count),
        [count](const std::vector<unsigned char>& payload) { return ParseReadBoolsReply(count, payload); });
}

boost::future<void> ScopedModbusRequests::WriteBool(std::uint16_t addr, bool value)
{
    return SendRequest<void>(WriteSingleCoil, WriteBoolData(addr, value), ParseWriteBoolReply);
}

boost::future<std::vector<unsigned char>> ScopedModbusRequests::ReadRegistersAsData(int type, std::uint16_t addr,
                                                                                    unsigned numBytes)
{
    // Bytes round up to whole registers, so 5 bytes ask for 3 registers; 1ull keeps a numBytes
    // near UINT_MAX from wrapping.
    if (TooManyRegisters((numBytes + 1ull) / 2))
        return FailedWith<std::vector<unsigned char>>(TooManyRegistersText);
    return SendRequest<std::vector<unsigned char>>(RegisterFunction(type), ReadRegistersData(addr, (numBytes + 1) / 2),
                                                   ParseReadRegistersAsData);
}

boost::future<void> ScopedModbusRequests::WriteRegistersAsData(std::uint16_t addr,
                                                               const std::vector<unsigned char>& data)
{
    // Unlike the read limits, this throws at the call instead of failing the future;
    // WriteRegistersData also throws at the call above 246 bytes.
    if (data.size() % 2 != 0)
        boost::throw_exception(
            Modbus::Error("WriteRegistersAsData: data length is not a multiple of 2", Modbus::Error::KindProtocol, 0));
    return SendRequest<void>(WriteMultipleRegisters, WriteRegistersData(addr, data), ParseWriteRegistersReply);
}

boost::future<std::string> ScopedModbusRequests::ReadRegistersAsString(int type, std::uint16_t addr, unsigned numChars)
{
    // Two characters per register, rounded up: 7 characters read 4 registers.
    if (TooManyRegisters((numChars + 1ull) / 2))
        return FailedWith<std::string>(TooManyRegistersText);
    return SendRequest<std::string>(RegisterFunction(type), ReadRegistersData(addr, (numChars + 1) / 2),
                                    ParseReadRegistersAsString);
}

boost::future<void> ScopedModbusRequests::WriteRegistersAsString(std::uint16_t addr, const std::string& text,
                                                                 unsigned numBytes)
{
    // StringBytes pads to an even length, so the odd-count check in WriteRegistersData cannot
    // fire; a text over 246 bytes still throws at the call.
    return SendRequest<void>(WriteMultipleRegisters, WriteRegistersData(addr, StringBytes(text, numBytes)),
                             ParseWriteRegistersReply);
}

boost::future<void> ScopedModbusRequests::WriteFloat(std::uint16_t addr, float value)
{
    // Two registers, with the high byte of the bit pattern first.
    return SendRequest<void>(WriteMultipleRegisters, WriteRegistersData(addr, FloatBytes(value)),
                             ParseWriteRegistersReply);
}

boost::future<void> ScopedModbusRequests::WriteUInt32(std::uint16_t addr, unsigned int value)
{
    return SendRequest<void>(WriteMultipleRegisters, WriteRegistersData(addr, Uint32Bytes(value)),
                             ParseWriteRegistersReply);
}

boost::future<std::vector<unsigned char>> ScopedModbusRequests::HlwCommand(std::uint16_t command,
                                                                           const std::vector<unsigned char>& payload)
{
    // Function 100 carries the maker's command; its data is a length byte, the 16-bit command and
    // the payload.
    return SendRequest<std::vector<unsigned char>>(MakersCommand, HlwCommandData(command, payload),
                                                   ParseHlwCommandReply);
}
