#pragma once

#include "card/KorvanelIoDirection.h"
#include "card/KorvanelScalingProfile.h"

#include <QString>

// The texts by which the master controller addresses an IO point's value and limits.
namespace IoPointMasterReference {

// Empty when the profile id is not among the point's profiles.
QString ForValue(unsigned refNumber, Korvanel::IoDirection dir, unsigned index, unsigned profileId,
                 const ScalingProfileMap& profiles);
// The limits' holding-register numbers, moved by 50 for the outputs of every card type but the
// Output Card.
QString ForLowerLimit(unsigned refNumber, Korvanel::IoDirection dir, unsigned index, int cardType);
QString ForUpperLimit(unsigned refNumber, Korvanel::IoDirection dir, unsigned index, int cardType);
// The value reference's tooltip, shown as plain text even when the card's units look like markup.
QString Tooltip(const QString& reference);

} // namespace IoPointMasterReference
