#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QWidget>

// Holds a shown window while it swaps its page, so that the screen never shows the old page cut,
// a page beside an empty part or an empty window: until FreeSize the window keeps its size (the
// new page's layouts cannot resize it), and until the hold ends it paints nothing. Then its layouts
// run and it is painted at once, at the size it was given in between. A hidden window is left
// alone: it paints nothing before it is shown.
class PageSwapHold : public QObject {
public:
    explicit PageSwapHold(QWidget* window);
    ~PageSwapHold() override;
    PageSwapHold(const PageSwapHold&) = delete;
    PageSwapHold& operator=(const PageSwapHold&) = delete;

    bool Holds() const { return m_holding; }
    // Runs the new page's layouts (at the held size), then lets the window be resized again (its
    // minimum is the new page's from the next layout on).
    void FreeSize();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A layout request travels up one widget per round: rounds run until one delivers none.
    void RunPendingLayouts();

    QPointer<QWidget> m_window;
    bool m_holding = false;
    bool m_sizeHeld = false;
    QSize m_maximumSize;
    int m_layoutRequests = 0;
};
