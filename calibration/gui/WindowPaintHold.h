#pragma once

#include <QObject>
#include <QTimer>

class QEvent;
class QWidget;

// Holds a shown top-level window's painting while the program lays it out again and resizes it,
// so that no frame shows it half laid out, or laid out for a size the window system has not
// given it yet. Painting resumes, with the whole window, once the window system has the window
// at its size, or has given it another one (which the window is then laid out for), or after a
// short bound if the window system never answers. GUI thread only; a child of the window.
class WindowPaintHold : public QObject {
public:
    explicit WindowPaintHold(QWidget* window);

    // From now on nothing of the window is painted; a hidden window is left alone.
    void Hold();
    // The window's layout and size are set: painting resumes once the window system agrees.
    void ReleaseWhenSized();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool WindowSystemHasTheSize() const;
    void Release();

    QWidget* m_window;
    QTimer m_bound;
    bool m_held = false;
    bool m_awaitingWindowSystem = false; // the window's size is set, the window system's not yet
};
