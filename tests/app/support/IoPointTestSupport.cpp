/*
 * Builds a CardSnapshot by hand, as the gatherer would leave it. The version text, reference
 * register and three scaling profiles are fixed. Every per-point array is sized to the given input
 * and output counts, and SizeOverridesAndStatistics sizes the rest.
 */
#include "tests/app/support/IoPointTestSupport.h"

#include "tests/support/SnapshotSizing.h"

#include <boost/make_shared.hpp>

CardSnapshot MakeSnapshot(int cardType, unsigned firmwareVersion, unsigned numInputs, unsigned numOutputs)
{
    CardSnapshot s;
    s.cardType = cardType;
    s.firmwareVersion = firmwareVersion;
    s.versionText = "2.09";
    s.reg909 = 0x0102;
    s.numInputs = numInputs;
    s.numOutputs = numOutputs;
    // Profile ids 0, 7 and 65535 are the keys of the map; any other id a point names has no entry.
    auto profiles = boost::make_shared<ScalingProfileMap>();
    (*profiles)[0] = {"Voltage 0-10V <-> lower-upper", "C"};
    (*profiles)[7] = {"0-10 Volts", "C26"};
    (*profiles)[65535] = {"Digital", ""};
    s.scalingProfiles = profiles;
    s.labels.Resize(numInputs, numOutputs);
    s.offsets.Resize(numInputs, numOutputs);
    s.profileIds.Resize(numInputs, numOutputs);
    s.lowerLimits.Resize(numInputs, numOutputs);
    s.upperLimits.Resize(numInputs, numOutputs);
    s.partNumbers.Resize(numInputs, numOutputs);
    s.calibrationDates.Resize(numInputs, numOutputs);
    s.ioNotes.Resize(numInputs, numOutputs);
    s.values.Resize(numInputs, numOutputs);
    // Below firmware level 3, rawValues stays unsized.
    if (firmwareVersion >= 3)
        s.rawValues.Resize(numInputs, numOutputs);
    SizeOverridesAndStatistics(s);
    return s;
}
