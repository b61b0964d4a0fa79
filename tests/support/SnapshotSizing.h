#pragma once

#include "card/CardSnapshot.h"
#include "card/KorvanelCardType.h"

// Sizes the override entries and long-term statistics of a made-up snapshot as the gatherer does:
// the Input Card has one override entry per input, other cards one per output; the statistics
// are per input. Uses the snapshot's card type and point counts.
inline void SizeOverridesAndStatistics(CardSnapshot& s)
{
    const unsigned overrides = s.cardType == Korvanel::InputCard ? s.numInputs : s.numOutputs;
    s.overrideValues.assign(overrides, 0.0f);
    s.overrideActive.assign(overrides, false);
    s.longTermLowTimes.assign(s.numInputs, 0);
    s.longTermHighTimes.assign(s.numInputs, 0);
    s.longTermPulseCounts.assign(s.numInputs, 0);
}
