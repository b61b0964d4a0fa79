#pragma once

#include <Qt>
#include <array>

// Service keys that the user interface never mentions. Each sequence is three keys typed one
// after another in a main window without any modifier.
namespace HiddenKeySequences {

using Sequence = std::array<int, 3>;

// Opens the calibration.
inline constexpr Sequence Calibration = {Qt::Key_K, Qt::Key_C, Qt::Key_L};
// Shows the card's software build date.
inline constexpr Sequence BuildDate = {Qt::Key_B, Qt::Key_D, Qt::Key_T};

// Held together with Shift, the IO points show their raw values.
inline constexpr int RawViewLetter = Qt::Key_R;

} // namespace HiddenKeySequences
