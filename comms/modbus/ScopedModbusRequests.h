#pragma once

#include "comms/modbus/ModbusMasterDatalink.h"

#include <boost/function.hpp>
#include <boost/thread/future.hpp>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

// The Modbus operations as one owner uses them. Each queues one request on the shared datalink
// and returns its future at once; destroying the scope cancels this owner's outstanding requests
// and no others. Driven by one thread at a time.
//
// For register reads, type 1 selects holding registers (function 3) and any other value input
// registers (4); for bit reads, type 0 selects discrete inputs (2) and any other value coils (1).
class ScopedModbusRequests {
public:
    static constexpr unsigned MaxBoolsPerRead = 2000;
    // The most registers whose reply fits in one frame.
    static constexpr unsigned MaxRegistersPerRead = 125;

    explicit ScopedModbusRequests(ModbusMasterDatalink* link);
    ScopedModbusRequests(const ScopedModbusRequests&) = delete;
    ScopedModbusRequests& operator=(const ScopedModbusRequests&) = delete;
    ~ScopedModbusRequests();

    boost::future<std::vector<unsigned short>> ReadRegisters(int type, std::uint16_t addr, unsigned count);
    boost::future<std::vector<short>> ReadRegistersAsInt16s(int type, std::uint16_t addr, unsigned count);
    boost::future<std::vector<float>> ReadFloats(int type, std::uint16_t addr, unsigned count);
    boost::future<std::vector<unsigned int>> ReadUInt32s(int type, std::uint16_t addr, unsigned count);
    boost::future<unsigned short> ReadRegister(int type, std::uint16_t addr);
    boost::future<unsigned short> ReadInputRegister(std::uint16_t addr);
    boost::future<unsigned short> ReadHoldingRegister(std::uint16_t addr);
    boost::future<void> WriteRegister(std::uint16_t addr, unsigned short value);
    boost::future<void> WriteRegister(std::uint16_t addr, short value);
    boost::future<bool> ReadBool(int type, std::uint16_t addr);
    boost::future<std::vector<bool>> ReadBools(int type, std::uint16_t addr, unsigned count);
    boost::future<void> WriteBool(std::uint16_t addr, bool value);
    boost::future<std::vector<unsigned char>> ReadRegistersAsData(int type, std::uint16_t addr, unsigned numBytes);
    boost::future<void> WriteRegistersAsData(std::uint16_t addr, const std::vector<unsigned char>& data);
    boost::future<std::string> ReadRegistersAsString(int type, std::uint16_t addr, unsigned numChars);
    boost::future<void> WriteRegistersAsString(std::uint16_t addr, const std::string& text, unsigned numBytes);
    boost::future<void> WriteFloat(std::uint16_t addr, float value);
    boost::future<void> WriteUInt32(std::uint16_t addr, unsigned int value);
    // The maker's command set in function 100; the future gets the reply data after the echo.
    boost::future<std::vector<unsigned char>> HlwCommand(std::uint16_t command,
                                                         const std::vector<unsigned char>& payload);

private:
    template <typename T>
    boost::future<T> SendRequest(std::uint8_t function, const std::vector<unsigned char>& data,
                                 boost::function<T(const std::vector<unsigned char>&)> parser)
    {
        PurgeExpired();
        handles.emplace_back();
        return link->QueueRequest<T>(function, data, parser, &handles.back());
    }

    void PurgeExpired();

    ModbusMasterDatalink* const link;
    std::list<ModbusMasterDatalink::RequestHandle> handles;
};
