#include "calibration/CalibCardChecks.h"

#include "calibration/CalibFit.h"
#include "calibration/CalibLogText.h"
#include "calibration/ThrowError.h"
#include "card/KorvanelCommsCommon.h"

#include <cmath>
#include <string>

namespace CalibCardChecks {

namespace {

const char* CardTypeName(int cardType)
{
    return cardType == InputCardType ? "an Input Card (card type 1)" : "an Output Card (card type 2)";
}

} // namespace

void RequireCardType(KorvanelCommsCommon& card, int cardType, const char* role)
{
    const int found = card.GetCardType(true).get();
    if (found != cardType)
        ThrowError(std::string("the ") + role + " is not " + CardTypeName(cardType) + " but card type " +
                   std::to_string(found));
}

unsigned short OutputCodeForReference(int path, double real)
{
    const double code = std::trunc(TheoreticalRawForOutputPath(path, real));
    if (!CalibFit::IsWithin(code, 0.0, 65535.0))
        ThrowError("the reference value " + CalibLogText::Precise(real) + " needs output code " +
                   CalibLogText::Precise(code) + ", which is outside 0 to 65535");
    return static_cast<unsigned short>(code);
}

} // namespace CalibCardChecks
