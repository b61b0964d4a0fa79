#pragma once

#include <map>
#include <string>

// One of the card's scaling profiles: the 32-character name and 8-character units texts.
struct KorvanelScalingProfile {
    std::string name;
    std::string units;
};

// Profiles by id: the named ones of 0 to 119, and always DigitalProfileId ("Digital").
using ScalingProfileMap = std::map<int, KorvanelScalingProfile>;
