/*
 * Guards a calibration run before anything is written to a card. RequireCardType reads a card's
 * type, wraps a failed read in a message naming the card's role, and rejects a card of the wrong
 * type. OutputCodeForReference turns a reference value into the code an Output Card must be driven
 * with, or refuses it.
 */
#include "calibration/CalibCardChecks.h"

#include "calibration/CalibFit.h"
#include "calibration/CalibLogText.h"
#include "calibration/ThrowError.h"
#include "card/KorvanelCommsCommon.h"

#include <cmath>
#include <exception>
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
    int found = 0;
    try {
        // Any std::exception raised while reading the type is caught below and rethrown with the
        // role in its text.
        found = card.GetCardType(true).get();
    } catch (const std::exception& error) {
        // Named for the card: the run's stage text at this point may name the board.
        ThrowError(std::string("the ") + role + ", which must be " + CardTypeName(cardType) +
                   ", did not give its card type: " + error.what());
    }
    if (found != cardType)
        ThrowError(std::string("the ") + role + " is not " + CardTypeName(cardType) + " but card type " +
                   std::to_string(found));
}

unsigned short OutputCodeForReference(int path, double real)
{
    // The code is truncated, not rounded: path 0 at 9.0 needs exactly 3600. An ideal code of -0.5
    // truncates to -0.0, which passes the range check as code 0.
    const double code = std::trunc(TheoreticalRawForOutputPath(path, real));
    if (!CalibFit::IsWithin(code, 0.0, 65535.0))
        ThrowError("the reference value " + CalibLogText::Precise(real) + " needs output code " +
                   CalibLogText::Precise(code) + ", which is outside 0 to 65535");
    return static_cast<unsigned short>(code);
}

} // namespace CalibCardChecks
