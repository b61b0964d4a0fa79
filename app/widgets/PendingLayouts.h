#pragma once

class QWidget;

// Runs the layouts one window would run with its next event loop turn, now, so that it can be
// measured or painted as it will be shown. Only that window's widgets are laid out: another
// window, or an object not a widget, keeps its requests for its own turn. Costs a look at the
// queued layout requests, not a walk of the window's widgets.
class PendingLayouts {
public:
    static void Run(QWidget* window);
};
