/*
 * Builds a simulated card filled to its limits for layout tests. Make writes the identity
 * registers, profile names and input values straight into the card's register blocks. It then runs
 * a ModbusMasterDatalink and KorvanelCommsCommon over the same card, so that labels, part numbers,
 * profiles, limits, offsets, dates, notes, overrides and watchdog delays go in through the card's
 * own commands. ProfileFor picks each point's profile, and Text and UInt16 build the register
 * bytes.
 */
#include "tests/app/support/FullContentCard.h"

#include "card/KorvanelCardType.h"
#include "card/KorvanelCommsCommon.h"
#include "card/KorvanelRegisterMap.h"
#include "comms/modbus/ModbusMasterDatalink.h"
#include "comms/modbus/ModbusRequestData.h"
#include "tests/card/CardTestSupport.h"

#include <algorithm>
#include <boost/make_shared.hpp>
#include <string>
#include <vector>

namespace FullContentCard {
namespace {

using Bytes = std::vector<unsigned char>;
using namespace KorvanelRegisters;
using ModbusRequestData::FloatBytes;
using ModbusRequestData::Uint32Bytes;

// Zero-padded to the width and cut off when longer: "C" at width 4 gives 'C', 0, 0, 0.
Bytes Text(const std::string& text, std::size_t width)
{
    Bytes bytes(width, 0);
    std::copy_n(text.begin(), std::min(width, text.size()), bytes.begin());
    return bytes;
}

Bytes UInt16(unsigned value)
{
    // High byte first: 0x00FF gives {0x00, 0xFF}.
    return {static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
}

void AddProfile(ConfigMemoryCard& card, unsigned id, const std::string& name, const std::string& units)
{
    // The name and units registers are found by adding the profile id to each block's start.
    card.SetInputBlock(ScalingProfileNames + id, Text(name, ProfileNameChars));
    card.SetInputBlock(ScalingProfileUnits + id, Text(units, ProfileUnitsChars));
}

// The 730 rule comes first, so it holds for every Profiles choice, NoLimits included.
unsigned ProfileFor(int cardType, Korvanel::IoDirection dir, unsigned index, Profiles profiles)
{
    // The DMT-KEBO 730's outputs from the fourth on are digital only.
    if (cardType == Korvanel::DmtKebo730 && dir == Korvanel::Output && index >= 3)
        return DigitalProfileId;
    if (profiles == Profiles::NoLimits)
        return PercentProfileId;
    if (profiles == Profiles::DigitalInputs && dir == Korvanel::Input)
        return DigitalProfileId;
    // Mixed cycles by index: points 0 and 3 take the longest profile, 1 and 4 the limits profile,
    // and 2 and 5 Digital on inputs or percent on outputs. DigitalInputs also reaches here for its
    // outputs.
    switch (index % 3) {
    case 0:
        return LongestProfileId;
    case 1:
        return LimitsProfileId;
    default:
        return dir == Korvanel::Input ? DigitalProfileId : PercentProfileId;
    }
}

} // namespace

boost::shared_ptr<ConfigMemoryCard> Make(int cardType, Profiles profiles)
{
    auto card = boost::make_shared<ConfigMemoryCard>(cardType, 6);
    const unsigned inputs = NumInputsForCardType(cardType);
    const unsigned outputs = NumOutputsForCardType(cardType);
    card->SetInputBlock(SerialNumber, UInt16(65535));
    card->SetInputBlock(Reg909, UInt16(0x00FF));
    card->SetInputBlock(HardwareRevision, UInt16(65535));
    card->SetInputBlock(SupplyMillivolts, UInt16(65535));
    AddProfile(*card, PercentProfileId, PercentProfile, "C26");
    AddProfile(*card, LimitsProfileId, LimitsProfile, "C");
    AddProfile(*card, LongestProfileId, LongestProfile, "C27");

    // Every input's value is joined into one buffer and written once at IoValues, as the card
    // returns them to one block read.
    Bytes inputValues; // read in one block
    for (unsigned i = 0; i < inputs; ++i) {
        const Bytes value = FloatBytes(-12345.68f);
        inputValues.insert(inputValues.end(), value.begin(), value.end());
        card->SetHoldingBlock(LongTermLowTimes + i, Uint32Bytes(3600000)); // 1000 hours
        card->SetHoldingBlock(LongTermHighTimes + i, Uint32Bytes(35999999)); // 9999 : 59 : 59
        card->SetHoldingBlock(LongTermPulseCounts + i, Uint32Bytes(4294967295u));
    }
    // No write at all when the card has no inputs.
    if (inputs > 0)
        card->SetInputBlock(IoValues, inputValues);

    ModbusMasterDatalink modbus(card.get());
    KorvanelCommsCommon comms(&modbus);
    // Notes are written only for card types that keep them.
    const bool notes = Korvanel::CardTypeKeepsIoNotes(cardType);
    const auto fill = [&](Korvanel::IoDirection dir, unsigned count) {
        for (unsigned i = 0; i < count; ++i) {
            Take(comms.SetIoLabel(dir, i, "Supply air temperature, duct 3 (WWWWWWW)"));
            Take(comms.SetIoPartNumber(dir, i, "PT-4471-B-WM-00"));
            Take(comms.SetIoProfileId(dir, i, ProfileFor(cardType, dir, i, profiles)));
            // Five-digit negative limits give the widest limit text.
            Take(comms.SetLowerLimit(dir, i, -32768));
            Take(comms.SetUpperLimit(dir, i, -32767));
            Take(comms.SetIoOffset(dir, i, -1234.56f));
            Take(comms.SetCalibrationDate(dir, i, Korvanel::Date{28, 12, 2026}));
            if (notes)
                Take(comms.SetIoNote(dir, i, "Sensor replaced after the flood; checked against the reference meter."));
        }
    };
    fill(Korvanel::Input, inputs);
    fill(Korvanel::Output, outputs);
    // The outputs get a value, an override value and an override state that is on for even
    // indices, so rows show both states.
    for (unsigned i = 0; i < outputs; ++i) {
        Take(comms.SetIoValue(i, -12345.68f));
        Take(comms.SetOverrideValue(i, -12345.68f));
        Take(comms.SetOverrideActive(i, i % 2 == 0));
    }
    // Watchdog delays are set only when there are outputs.
    if (outputs > 0) {
        Take(comms.SetWatchdogDelayUntilBusOff(65535));
        Take(comms.SetWatchdogDelayUntilRemainingOff(65535));
    }
    return card;
}

} // namespace FullContentCard
