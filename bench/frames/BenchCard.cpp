/*
 * Routes each request from the datalink to one of up to three simulated cards, and re-emits all
 * their replies through one signal. The params card gets only the parameter definition commands,
 * and only for type 3. The configuration card gets the whole configuration command range. The
 * register simulator gets everything else. For type 3, the params card's card type and parameter
 * values are copied into the register simulator at construction, so ordinary register reads find
 * them.
 */
#include "bench/frames/BenchCard.h"

#include "card/CardConfigFile.h"
#include "card/HlwCommands.h"
#include "card/KorvanelRegisterMap.h"
#include "card/sim/BEXOCardSimulator.h"
#include "tests/support/ConfigMemoryCard.h"
#include "tests/support/ParamsCard.h"

namespace {

// Requests with any other function code go straight to the register simulator.
constexpr unsigned char MakersFunction = 100;
constexpr unsigned FirmwareLevel = 6;

} // namespace

BenchCard::BenchCard(int cardType)
    : cardType(cardType),
      registers(std::make_shared<BEXOCardSimulator>()),
      config(std::make_shared<ConfigMemoryCard>(cardType, FirmwareLevel))
{
    if (cardType == ParamsCard::CardType) {
        params = std::make_shared<ParamsCard>();
        registers->SetInputBlock(KorvanelRegisters::CardType, params->InputBlock(KorvanelRegisters::CardType));
        // The parameters' values are read as ordinary registers.
        for (const CardParameter& param : params->Params()) {
            // Blocks the params card leaves empty are skipped, so only the addresses it fills are
            // set.
            if (!params->HoldingBlock(param.address).empty())
                registers->SetHoldingBlock(param.address, params->HoldingBlock(param.address));
            if (!params->InputBlock(param.address).empty())
                registers->SetInputBlock(param.address, params->InputBlock(param.address));
        }
    }
    // The scoped connections in forwards cut off every sub-card's replies when this card is
    // destroyed.
    const auto forward = [this](std::vector<unsigned char>& bytes) { rx(bytes); };
    forwards.emplace_back(registers->ConnectRx(forward));
    forwards.emplace_back(config->ConnectRx(forward));
    if (params)
        forwards.emplace_back(params->ConnectRx(forward));
}

BenchCard::~BenchCard() = default;

void BenchCard::Send(const std::vector<unsigned char>& bytes)
{
    // A maker's command: node, function, length, then the command number.
    if (bytes.size() >= 5 && bytes[1] == MakersFunction) {
        // The command number is big-endian in bytes 3 and 4: for example, 0x01 then 0x2C gives
        // 300.
        const unsigned command = static_cast<unsigned>(bytes[3] << 8 | bytes[4]);
        if (params && (command == HLW_GET_PARAMETER_DEFN || command == HLW_GET_PARAMETER_ENUM_DEFN)) {
            params->Send(bytes);
            return;
        }
        // This check comes after the parameter one, so a parameter command on a type-3 card never
        // reaches the configuration card.
        if (command >= HLW_READ_CONFIG_START && command <= HLW_WRITE_CONFIG_NEXT) {
            config->Send(bytes);
            return;
        }
    }
    registers->Send(bytes);
}

std::vector<unsigned char> BenchCard::ConfigFile() const
{
    // The contents are i*7+1 truncated to a byte: 1, 8, 15, and so on, wrapping at i=37, where 260
    // is stored as 4.
    std::vector<unsigned char> bytes(64);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i * 7 + 1);
    return CardConfigFile::Build(cardType, bytes, CardConfigFile::Notes{});
}
