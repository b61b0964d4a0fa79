#pragma once

#include "card/IoVectorPair.h"
#include "card/KorvanelDate.h"
#include "card/KorvanelScalingProfile.h"

#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <string>
#include <vector>

// Everything the card views show, as gathered in one pass. The static part (identity, labels,
// profiles, limits and the rest) is read once per gatherer; cardType stays 0 until it is complete.
struct CardSnapshot {
    int cardType = 0;
    std::string versionText;
    std::uint32_t firmwareVersion = 0;
    std::uint32_t hardwareRevision = 0;
    std::uint16_t serialNumber = 0;
    std::uint16_t reg909 = 0;
    std::uint32_t numInputs = 0;
    std::uint32_t numOutputs = 0;
    // Replaced, never changed, by each static pass: a view holding the old map keeps it.
    boost::shared_ptr<ScalingProfileMap> scalingProfiles;
    IoVectorPair<std::string> labels;
    IoVectorPair<float> offsets;
    IoVectorPair<std::uint16_t> profileIds;
    IoVectorPair<std::int16_t> lowerLimits;
    IoVectorPair<std::int16_t> upperLimits;
    IoVectorPair<std::string> partNumbers;
    IoVectorPair<Korvanel::Date> calibrationDates;
    IoVectorPair<std::string> ioNotes;

    bool healthy = false;
    bool calibrated = false;
    float supplyVoltage = 0.0f;
    IoVectorPair<std::uint16_t> rawValues;
    IoVectorPair<float> values;
    std::vector<float> overrideValues;
    std::vector<bool> overrideActive;
    std::uint16_t watchdogDelayUntilBusOff = 0;
    std::uint16_t watchdogDelayUntilRemainingOff = 0;
    bool watchdogTriggered = false;
    std::vector<std::uint32_t> longTermLowTimes;
    std::vector<std::uint32_t> longTermHighTimes;
    std::vector<std::uint32_t> longTermPulseCounts;
};
