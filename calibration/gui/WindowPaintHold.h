#pragma once

#include <QPointer>
#include <QWidget>

// Paints nothing of a shown top-level window while the program lays it out again and resizes
// it, so that no frame shows it half laid out; the whole window is painted once the hold ends.
// A hidden window is left alone. GUI thread only.
class WindowPaintHold {
public:
    explicit WindowPaintHold(QWidget* window);
    ~WindowPaintHold();
    WindowPaintHold(const WindowPaintHold&) = delete;
    WindowPaintHold& operator=(const WindowPaintHold&) = delete;

private:
    QPointer<QWidget> m_window;
    bool m_held = false;
};
