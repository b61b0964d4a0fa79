#pragma once

#include <string>
#include <vector>

class QLabel;
class QString;
class QWidget;

// What of a shown window a user cannot read whole, one line per finding naming the widget: a
// label, button, field, combo box or group title whose text is wider or taller than the room its
// widget gives it in its own font, and any of them reaching beyond the window or a parent that
// clips it, unless a scroll bar there reaches the rest.
// What is compared: fonts far larger than a desktop's overflow the form's fixed heights, where a
// test may ask about widths alone.
enum class TextExtent { WidthAndHeight, WidthOnly };
std::vector<std::string> CutTexts(const QWidget* window, TextExtent extent = TextExtent::WidthAndHeight);

// The width a label needs to show the text on one line, frame and margins included; rich text
// counts as drawn, without its markup.
int OneLineWidth(const QLabel& label, const QString& text);

// Lets the windows' layouts settle: a layout request travels up one widget per round of the event
// loop, and a window's new size comes back through it.
void SettleLayouts();
