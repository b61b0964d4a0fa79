#pragma once

class KorvanelCommsCommon;

// Checks that refuse a run before anything is written to a card. Each throws a std::exception
// naming what is wrong.
namespace CalibCardChecks {

constexpr int InputCardType = 1;
constexpr int OutputCardType = 2;

// role names the card in the error ("card to calibrate", "measuring card"), also when its card
// type cannot be read.
void RequireCardType(KorvanelCommsCommon& card, int cardType, const char* role);
// The raw output code written for a reference: the ideal code truncated toward zero; refused when
// not a number or outside 0 to 65535.
unsigned short OutputCodeForReference(int path, double real);

} // namespace CalibCardChecks
