/*
 * Builds the reference texts the master controller uses for one point's value and limits, and the
 * value's tooltip. A digital value is "A<ref>.A<index>.A" for an input or "A<ref>.C<index>.A" for
 * an output. A scaled value uses a number worked out from the profile id and ends with the
 * profile's units. A limit is "A<ref>.D<register>.C", where the register is the limit base plus
 * the index, moved on by 50 for outputs outside the Output Card.
 */
#include "app/cardwindow/iopoint/IoPointMasterReference.h"

#include "app/cardwindow/iopoint/IoPointTexts.h"
#include "card/KorvanelCardType.h"
#include "card/KorvanelRegisterMap.h"

#include <QTextDocument>

namespace IoPointMasterReference {

namespace {

constexpr unsigned ProfileBlockOffset = 200;
constexpr unsigned PointsPerProfileBlock = 50;
constexpr unsigned LimitOutputShift = 50;

QString Number(unsigned n)
{
    return QString::number(n);
}

QString ForLimit(unsigned refNumber, Korvanel::IoDirection dir, unsigned index, int cardType, unsigned base)
{
    // For example, output 2 on any card but the Output Card gives base + 52, while input 2 gives
    // base + 2.
    const unsigned shift = dir == Korvanel::Output && cardType != Korvanel::OutputCard ? LimitOutputShift : 0;
    return QStringLiteral("A%1.D%2.C").arg(Number(refNumber), Number(base + shift + index));
}

} // namespace

QString ForValue(unsigned refNumber, Korvanel::IoDirection dir, unsigned index, unsigned profileId,
                 const ScalingProfileMap& profiles)
{
    const bool input = dir == Korvanel::Input;
    // The digital profile has no units, so its reference ends in a fixed "A".
    if (profileId == KorvanelRegisters::DigitalProfileId)
        return QStringLiteral("A%1.%2%3.A")
            .arg(Number(refNumber), input ? QStringLiteral("A") : QStringLiteral("C"), Number(index));
    const auto found = profiles.find(static_cast<int>(profileId));
    // A profile id that is not in the point's map gets no reference. The caller then clears the
    // tooltip.
    if (found == profiles.end())
        return QString();
    // Units are the card's text: one multi-argument substitution, so a "%" in them stays as it is.
    return QStringLiteral("A%1.%2%3.%4")
        .arg(Number(refNumber), input ? QStringLiteral("B") : QStringLiteral("D"),
             Number((profileId + ProfileBlockOffset) * PointsPerProfileBlock + index),
             IoPointTexts::FromCardText(found->second.units));
}

QString ForLowerLimit(unsigned refNumber, Korvanel::IoDirection dir, unsigned index, int cardType)
{
    return ForLimit(refNumber, dir, index, cardType, KorvanelRegisters::LowerLimits);
}

QString ForUpperLimit(unsigned refNumber, Korvanel::IoDirection dir, unsigned index, int cardType)
{
    return ForLimit(refNumber, dir, index, cardType, KorvanelRegisters::UpperLimits);
}

QString Tooltip(const QString& reference)
{
    const QString tip = QStringLiteral("Object tester reference: IP.CDIP.S1.") + reference;
    // Tooltips guess their format; a text that would pass for markup is escaped instead.
    return Qt::mightBeRichText(tip) ? Qt::convertFromPlainText(tip, Qt::WhiteSpaceNormal) : tip;
}

} // namespace IoPointMasterReference
