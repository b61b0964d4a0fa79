#pragma once

#include <QPointer>

class QSize;
class QWidget;

// Swaps a shown window's page in one step. While it lives the window paints nothing and keeps its
// size against the new page's form and layouts, until Resize gives it the size the page will have,
// once; under X11 the X server fills the window with the new page as it applies that size. When
// the swap goes, the page is laid out at that size and the window painted, as soon as the event
// loop has run what the page's widgets queued while they were laid out. Painting never waits for
// the window system; only the new page's minimum waits for it to report the new size. A hidden
// window is left alone: it paints nothing before it is shown. A swap made while another holds the
// window leaves the window to that one; one made before the last one has painted takes it over.
class PageSwap {
public:
    explicit PageSwap(QWidget* window);
    ~PageSwap();
    PageSwap(const PageSwap&) = delete;
    PageSwap& operator=(const PageSwap&) = delete;

    // A swap holds the window: it paints nothing, and takes its size from Resize.
    static bool Holds(const QWidget* window);
    // Gives the window `size`, the page's, once a swap holds it.
    static void Resize(QWidget* window, const QSize& size);
    bool Holds() const;
    void Resize(const QSize& size);

private:
    class WindowState;

    QPointer<QWidget> m_window;
    QPointer<WindowState> m_state; // while this swap holds the window
};
