#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>

class QWidget;

// Swaps a shown window's page in one step. While it lives the window paints nothing and keeps its
// size against the new page's form and layouts; once ReleaseSize has been called its owner gives
// it the size the page will have, once. Under X11 with no compositor the X server fills the window
// with the new page as it applies that size. When it goes, the page is laid out at that size and the
// window painted, as soon as the event loop has run what the page's widgets queued while they were
// laid out (a scroll area shows or hides its bars that way). Painting never waits for the window
// system; only the new page's minimum waits for it to report the new size. A hidden window is left alone: it paints nothing before it is shown. One swap a window at a
// time: one made while another holds the window leaves the window to that one.
class PageSwap : public QObject {
    Q_OBJECT

public:
    explicit PageSwap(QWidget* window);
    ~PageSwap() override;
    PageSwap(const PageSwap&) = delete;
    PageSwap& operator=(const PageSwap&) = delete;

    // The window is held, by this swap or the one it is made in.
    bool Holds() const;
    // From here the window may be resized: its owner gives it `size` next.
    void ReleaseSize(const QSize& size);

private:
    // Lets the window take `size`, and in time the new page's minimum.
    void FreeSize(const QSize& size);
    void EndLater();

    QPointer<QWidget> m_window;
    QPointer<PageSwap> m_holder;
    bool m_holding = false;
    bool m_sizeKept = false;
    QSize m_maximumSize;
};
