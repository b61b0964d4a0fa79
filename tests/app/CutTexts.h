#pragma once

#include <string>
#include <vector>

class QWidget;

// What of a shown window a user cannot read whole, one line per finding naming the widget: a
// label, button, field, combo box or group title whose text is wider or taller than the room its
// widget gives it in its own font, and any of them reaching beyond the window or a parent that
// clips it, unless a scroll bar there reaches the rest.
std::vector<std::string> CutTexts(const QWidget* window);

// Lets the windows' layouts settle: a layout request travels up one widget per round of the event
// loop, and a window's new size comes back through it.
void SettleLayouts();
