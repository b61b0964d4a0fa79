#pragma once

class QWidget;

// Runs the layouts one window would run with its next event loop turn, now, so that it can be
// measured or painted as it will be shown: its scroll areas show or hide their bars, which they do
// in a queued call, and what that changes is laid out too. Only that window's widgets are laid
// out: another window, or an object not a widget, keeps its requests for its own turn.
class PendingLayouts {
public:
    static void Run(QWidget* window);
};
