/*
 * Decides whether a scaling profile suits an IO point by comparing two bit masks. One is what the
 * point can carry, fixed by card type, direction and index. The other is what the profile expects,
 * taken from keywords in its name.
 */
#include "card/ScalingProfileFit.h"

#include "card/KorvanelCardType.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/predicate.hpp>

unsigned IoPointSignalMask(int cardType, unsigned index, Korvanel::IoDirection dir)
{
    using namespace SignalMask;
    switch (cardType) {
    case Korvanel::InputCard:
        return Voltage | Current | Resistance;
    case Korvanel::OutputCard:
        // Points 0 to 11 of an output card take voltage only; index 12 and above also take
        // current.
        return index < 12 ? Voltage : Voltage | Current;
    case Korvanel::DmtKebo730:
        if (dir == Korvanel::Input)
            return Voltage | Current | Resistance;
        if (dir == Korvanel::Output)
            return index < 3 ? Voltage : Digital;
        // Reached only for a direction value other than Input and Output.
        return 0;
    case Korvanel::DmtKebo61F3X:
        return Voltage | Resistance;
    default:
        return 0;
    }
}

unsigned ProfileSignalMask(Korvanel::IoDirection dir, const std::string& name)
{
    using boost::algorithm::contains;
    const std::string lower = boost::algorithm::to_lower_copy(name);
    unsigned mask = 0;
    // OR, not a sum: "digital" already covers every kind, and adding to it would overflow the mask.
    if (contains(lower, "volt"))
        mask |= SignalMask::Voltage;
    if (contains(lower, "current"))
        mask |= SignalMask::Current;
    if (contains(lower, "digital"))
        mask |= SignalMask::Voltage | SignalMask::Current | SignalMask::Resistance | SignalMask::Digital;
    // Resistance keywords count only for inputs. An input profile whose name matched nothing is
    // taken as voltage, as "PTC Staefa T1 using ZOPT" is; an output name with no keyword gives 0
    // and fits no point.
    if (dir == Korvanel::Input) {
        if (contains(lower, "resistance") || contains(lower, "potentiometer") || contains(lower, "thermistor"))
            mask |= SignalMask::Resistance;
        if (mask == 0)
            mask = SignalMask::Voltage;
    }
    return mask;
}

bool IsScalingProfileApplicable(int cardType, Korvanel::IoDirection dir, unsigned index, const std::string& name)
{
    // "Current 4-20mA" on point 5 of an output card: the point mask is 1 and the profile mask is
    // 2, with no shared bit, so it does not fit.
    return (IoPointSignalMask(cardType, index, dir) & ProfileSignalMask(dir, name)) != 0;
}
