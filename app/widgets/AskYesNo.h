#pragma once

#include <QString>

class QWidget;

// A question box with Yes and No, No being the default; true when Yes was pressed.
bool AskYesNo(const QString& text, QWidget* parent);
