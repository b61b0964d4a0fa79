#pragma once

#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>

class QWindow;
class X11BackgroundPicture;

// A picture of a window's new page, painted over the page while the window system has not yet
// given the window its new size. The window is resized by the window manager before it can paint
// at that size; painting this one picture then takes a moment where painting the page itself
// takes a long one, so the old page, cut or beside an empty part, shows only for that moment.
// Once painted, the page shows through it wherever the page paints again, as a text set after
// the picture. Once the window system has given the size and shown it, it goes and the page
// paints itself under it, the same pixels. Under X11 the server shows the picture itself when it
// applies the size, and the window paints nothing before it has the size. Owned by the window.
class PagePictureStandIn : public QWidget {
    Q_OBJECT

public:
    // Hidden until StandIn: from now on it follows what the window system does with `window`, as
    // the size may come back before the owner has done resizing.
    PagePictureStandIn(QWidget* window, const QSize& size);
    ~PagePictureStandIn() override;

    // Stands in over the window at its size, the one the window's owner gives it next. Showing a
    // widget lays its parent out at the size it has: done before the page is laid out at `size`.
    void StandIn();
    // Painted as the page at its size, the window's children but this one.
    void SetPicture(const QPixmap& picture);
    // The owner has given the window its size: withdraws unless it is the picture's.
    void SizeGiven();
    // The server shows the picture at the new size: the window must not paint at the old one.
    bool ServerShowsPicture() const;
    // The owner's hold ends. Where the server shows the picture and the window system has yet to
    // give the size, the window's updates are turned on once the size is given, or once the
    // picture goes, and the page paints itself: true. Else false, and the owner paints the window
    // now.
    bool TakePaintOver();
    // Leaves the page to paint itself.
    void Withdraw();
    // What it paints.
    const QPixmap& Picture() const { return m_picture; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void WithdrawLater();
    void PaintWindow();

    QSize m_size;
    QPixmap m_picture;
    QPointer<QWindow> m_windowHandle;
    // The window system has given the window the picture's size.
    bool m_sized = false;
    bool m_grown = false;
    // The window system has shown part of the window since the picture stood in.
    bool m_exposed = false;
    bool m_going = false;
    bool m_standing = false;
    bool m_painted = false;
    bool m_paintsWindow = false;
    std::unique_ptr<X11BackgroundPicture> m_serverPicture;
    bool m_gone = false;
    // A window manager may refuse the size, or never show it.
    QTimer m_longestWait;
};
