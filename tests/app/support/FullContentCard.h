#pragma once

#include "tests/support/ConfigMemoryCard.h"

#include <boost/shared_ptr.hpp>

// A card of the type filled with what users put on cards, so that a window shows every optional
// part of its rows with the longest values: named scaling profiles with limits (the longest name
// the card holds among them), reference number 255, 40-character labels, 15-character part
// numbers, offsets, calibration dates, notes where the card keeps them, Digital inputs with
// statistics of thousands of hours, overrides, the longest watchdog delays and serial number.
namespace FullContentCard {

// Profile ids and names on every such card.
constexpr unsigned LongestProfileId = 119;
constexpr const char* LongestProfile = "Voltage 2-10V <-> lower-upper MW"; // 32 characters, with limits
constexpr unsigned LimitsProfileId = 2;
constexpr const char* LimitsProfile = "Voltage 0-10V <-> lower-upper";
constexpr unsigned PercentProfileId = 0;
constexpr const char* PercentProfile = "Voltage 0-10V <-> 0-100%"; // no limits

enum class Profiles {
    Mixed, // the longest, lower-upper and, on inputs, Digital
    NoLimits, // every point that can take it on the percent profile
    DigitalInputs, // every input on Digital, so that the statistics line is each input row's widest
};

// Filled through the card's own commands, before any window reads it.
boost::shared_ptr<ConfigMemoryCard> Make(int cardType, Profiles profiles = Profiles::Mixed);

} // namespace FullContentCard
