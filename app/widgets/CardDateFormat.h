#pragma once

// How a card's dates are shown: in their fields and in the editor that changes them.
inline const char* const CardDateFormat = "dd / MM / yyyy";
