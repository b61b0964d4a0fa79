#pragma once

#include "card/sim/ModbusSimulator.h"

#include <cstdint>
#include <map>
#include <vector>

// A generic slave that answers functions 1 to 6, 15 and 16 from four in-memory tables and
// remembers everything written. Register memory is kept in blocks: the bytes of one write
// (high byte first) under the address of its first register.
class RememberingSimulator : public ModbusSimulator {
public:
    using RegisterMap = std::map<std::uint32_t, std::vector<unsigned char>>;
    using BitMap = std::map<std::uint32_t, bool>;

    static constexpr unsigned char IllegalFunction = 1;
    static constexpr unsigned char IllegalValue = 3;

    // The block stored under addr, empty when none.
    std::vector<unsigned char> InputBlock(std::uint32_t addr) const { return Find(inputRegisters, addr); }
    std::vector<unsigned char> HoldingBlock(std::uint32_t addr) const { return Find(holdingRegisters, addr); }
    bool DiscreteInput(std::uint32_t addr) const { return Find(discreteInputs, addr); }
    bool Coil(std::uint32_t addr) const { return Find(coils, addr); }

    void SetInputBlock(std::uint32_t addr, std::vector<unsigned char> bytes)
    {
        inputRegisters[addr] = std::move(bytes);
    }
    void SetHoldingBlock(std::uint32_t addr, std::vector<unsigned char> bytes)
    {
        holdingRegisters[addr] = std::move(bytes);
    }
    void SetDiscreteInput(std::uint32_t addr, bool value) { discreteInputs[addr] = value; }
    void SetCoil(std::uint32_t addr, bool value) { coils[addr] = value; }

protected:
    unsigned char HandleRequest(unsigned char functionCode, const std::vector<unsigned char>& data,
                                std::vector<unsigned char>& replyData) override;

    RegisterMap inputRegisters;
    RegisterMap holdingRegisters;
    BitMap discreteInputs;
    BitMap coils;

private:
    template <typename Map>
    static typename Map::mapped_type Find(const Map& map, std::uint32_t addr)
    {
        auto it = map.find(addr);
        return it == map.end() ? typename Map::mapped_type() : it->second;
    }

    unsigned char ReadBits(const BitMap& bits, unsigned addr, unsigned count,
                           std::vector<unsigned char>& replyData) const;
    unsigned char ReadHolding(unsigned addr, unsigned count, std::vector<unsigned char>& replyData) const;
    unsigned char ReadInput(unsigned addr, unsigned count, std::vector<unsigned char>& replyData) const;
    unsigned char WriteCoils(const std::vector<unsigned char>& data, std::vector<unsigned char>& replyData);
};
