/*
 * Gives each card type its input and output counts. Any type without a case raises a Modbus
 * protocol error, so a bad type read from a card surfaces as a protocol fault.
 */
#include "card/KorvanelCardType.h"

#include "comms/modbus/ModbusError.h"

#include <boost/throw_exception.hpp>

namespace {

struct PointCounts {
    unsigned inputs;
    unsigned outputs;
};

PointCounts CountsFor(int cardType)
{
    switch (cardType) {
    case Korvanel::InputCard:
        return {16, 0};
    case Korvanel::OutputCard:
        return {0, 16};
    case Korvanel::DmtKebo730:
        return {6, 9};
    case Korvanel::DmtKebo61F3X:
        return {24, 24};
    default:
        // throw_exception never returns, so no return is needed after it.
        boost::throw_exception(Modbus::Error("Invalid card type", Modbus::Error::KindProtocol, 0));
    }
}

} // namespace

unsigned int NumInputsForCardType(int cardType)
{
    return CountsFor(cardType).inputs;
}

unsigned int NumOutputsForCardType(int cardType)
{
    return CountsFor(cardType).outputs;
}
