#pragma once

// The loading text shown wherever the program waits for the card.
inline const char* const PleaseWaitText = "Please wait...";
