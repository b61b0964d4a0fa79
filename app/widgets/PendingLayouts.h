#pragma once

class QWidget;

// Runs the layouts one window would run with its next event loop turn, now, so that it can be
// measured or painted as it will be shown. Only that window's widgets are laid out: another window
// keeps its own requests for its own turn.
class PendingLayouts {
public:
    static void Run(QWidget* window);
};
