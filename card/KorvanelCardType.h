#pragma once

namespace Korvanel {

constexpr int InputCard = 1; // 16 inputs, 0 outputs
constexpr int OutputCard = 2; // 0 inputs, 16 outputs
constexpr int DmtKebo730 = 3; // 6 inputs, 9 outputs
constexpr int DmtKebo61F3X = 4; // 24 inputs, 24 outputs

inline bool IsValidCardType(int cardType)
{
    return cardType >= InputCard && cardType <= DmtKebo61F3X;
}

// IO notes are kept by card types 3 and 4 only.
inline bool CardTypeKeepsIoNotes(int cardType)
{
    return cardType != InputCard && cardType != OutputCard;
}

} // namespace Korvanel

// Point counts per card type; any other type raises Modbus::Error "Invalid card type" (kind 0).
unsigned int NumInputsForCardType(int cardType);
unsigned int NumOutputsForCardType(int cardType);
