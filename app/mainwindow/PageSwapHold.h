#pragma once

#include <QLayout>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QWidget>

// Holds a shown window while it swaps its page, so that the screen never shows the old page cut,
// a page beside an empty part or an empty window: until the hold ends the window paints nothing
// and its layouts never resize it, so that it takes the new page's size in one step, the one its
// owner gives it. Then its layouts run and it is painted at once. A hidden window is left alone:
// it paints nothing before it is shown.
class PagePictureStandIn;
class SizeConstraintHold;

class PageSwapHold : public QObject {
public:
    explicit PageSwapHold(QWidget* window);
    ~PageSwapHold() override;
    PageSwapHold(const PageSwapHold&) = delete;
    PageSwapHold& operator=(const PageSwapHold&) = delete;

    bool Holds() const { return m_holding; }
    // Keeps the window at its size against its own resizes too (a form's), until FreeSize. The
    // window manager is told, so only for a moment.
    void KeepSize();
    // Runs the new page's layouts at the window's size; then the window may be resized again.
    void FreeSize();
    // Lays the window out at `size`, the one its owner gives it next, and paints a picture of it
    // there: the window manager applies the size before the window can paint at it, and the
    // picture is painted at once where the page would take long. Until the hold ends only the
    // picture paints; nothing is painted before.
    void PaintAheadAt(const QSize& size);

private:
    QPointer<QWidget> m_window;
    bool m_holding = false;
    bool m_sizeKept = false;
    QSize m_maximumSize;
    QPointer<SizeConstraintHold> m_sizeConstraint;
    QPointer<PagePictureStandIn> m_standIn;
};
