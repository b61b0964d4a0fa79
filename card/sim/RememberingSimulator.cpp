/*
 * Serves functions 1 to 6, 15 and 16 from the inherited maps. HandleRequest reads a big-endian
 * address and count or value from the first four data bytes and dispatches. The helpers check
 * limits and fill replyData with a byte count and data for reads, or an echo of the request head
 * for writes.
 */
#include "card/sim/RememberingSimulator.h"

namespace {

constexpr unsigned MaxReadBits = 2000;
constexpr unsigned MaxWriteCoils = 1968;
constexpr unsigned AddressSpace = 65536;

} // namespace

unsigned char RememberingSimulator::HandleRequest(unsigned char functionCode, const std::vector<unsigned char>& data,
                                                  std::vector<unsigned char>& replyData)
{
    // Every function here needs at least an address and a count or value, so shorter data fails
    // before the switch.
    if (data.size() < 4)
        return IllegalValue;
    const unsigned addr = data[0] << 8 | data[1];
    const unsigned countOrValue = data[2] << 8 | data[3];
    switch (functionCode) {
    case 1:
        return ReadBits(coils, addr, countOrValue, replyData);
    case 2:
        return ReadBits(discreteInputs, addr, countOrValue, replyData);
    case 3:
        return ReadHolding(addr, countOrValue, replyData);
    case 4:
        return ReadInput(addr, countOrValue, replyData);
    case 5:
        if (data.size() != 4 || (countOrValue != 0x0000 && countOrValue != 0xFF00))
            return IllegalValue;
        coils[addr] = countOrValue != 0;
        replyData = data;
        return 0;
    case 6:
        // The value's two bytes become a one-register block at addr, replacing any block stored
        // there; the reply echoes the request.
        holdingRegisters[addr].assign(data.begin() + 2, data.end());
        replyData = data;
        return 0;
    case 15:
        return WriteCoils(data, replyData);
    case 16:
        if (data.size() < 5)
            return IllegalValue;
        // Skips the address, quantity and byte count; the remaining bytes become one block at
        // addr, so a later read at addr returns them together.
        holdingRegisters[addr].assign(data.begin() + 5, data.end());
        replyData.assign(data.begin(), data.begin() + 4);
        return 0;
    default:
        return IllegalFunction;
    }
}

unsigned char RememberingSimulator::ReadBits(const BitMap& bits, unsigned addr, unsigned count,
                                             std::vector<unsigned char>& replyData) const
{
    // Count must be 1 to 2000 and addr + count at most 65536, so reading 2 bits at 65535 fails.
    if (count < 1 || count > MaxReadBits || addr + count > AddressSpace)
        return IllegalValue;
    const unsigned byteCount = (count + 7) / 8;
    replyData.assign(1 + byteCount, 0);
    replyData[0] = static_cast<unsigned char>(byteCount);
    // Bits pack least significant first: 10 bits give 2 bytes, and bit 9 is bit 1 of the second
    // byte; absent addresses read 0.
    for (unsigned i = 0; i < count; ++i)
        if (Find(bits, addr + i))
            replyData[1 + i / 8] |= static_cast<unsigned char>(1u << (i % 8));
    return 0;
}

unsigned char RememberingSimulator::ReadHolding(unsigned addr, unsigned count,
                                                std::vector<unsigned char>& replyData) const
{
    const std::size_t wanted = 2 * static_cast<std::size_t>(count);
    std::vector<unsigned char> answer;
    // Appends blocks found at successive addresses until 2 * count bytes are gathered; the first
    // missing address pads the rest with zeros, and a block longer than what is still wanted
    // fails. Example: count 2 with a 2-byte block at addr and none at addr + 1 gives those 2 bytes
    // then 2 zeros.
    for (std::uint32_t current = addr; answer.size() < wanted; ++current) {
        auto it = holdingRegisters.find(current);
        if (it == holdingRegisters.end()) {
            answer.resize(wanted, 0);
            break;
        }
        if (it->second.size() > wanted - answer.size())
            return IllegalValue;
        answer.insert(answer.end(), it->second.begin(), it->second.end());
    }
    replyData.clear();
    replyData.push_back(static_cast<unsigned char>(answer.size() & 0xFF));
    replyData.insert(replyData.end(), answer.begin(), answer.end());
    return 0;
}

unsigned char RememberingSimulator::ReadInput(unsigned addr, unsigned count,
                                              std::vector<unsigned char>& replyData) const
{
    const std::size_t wanted = 2 * static_cast<std::size_t>(count);
    auto it = inputRegisters.find(addr);
    replyData.assign(1, static_cast<unsigned char>(wanted & 0xFF));
    // Only a block of exactly the requested size is returned; count 3 against a 4-byte block
    // yields 6 zero bytes.
    if (it != inputRegisters.end() && it->second.size() == wanted)
        replyData.insert(replyData.end(), it->second.begin(), it->second.end());
    else
        replyData.resize(1 + wanted, 0);
    return 0;
}

unsigned char RememberingSimulator::WriteCoils(const std::vector<unsigned char>& data,
                                               std::vector<unsigned char>& replyData)
{
    if (data.size() < 5)
        return IllegalValue;
    const unsigned addr = data[0] << 8 | data[1];
    const unsigned count = data[2] << 8 | data[3];
    const unsigned byteCount = data[4];
    // The byte count must match the quantity and the data length: 10 coils need byteCount 2 and 7
    // data bytes.
    if (byteCount != (count + 7) / 8 || data.size() != 5 + byteCount || count < 1 || count > MaxWriteCoils ||
        addr + count > AddressSpace)
        return IllegalValue;
    for (unsigned i = 0; i < count; ++i)
        coils[addr + i] = (data[5 + i / 8] >> (i % 8)) & 1;
    replyData.assign(data.begin(), data.begin() + 4);
    return 0;
}
