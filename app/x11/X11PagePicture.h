#pragma once

#include <QObject>
#include <QPointer>
#include <cstdint>

class QSize;
class QWidget;
class QWindow;

// Under X11, composited or not, has the X server fill a window with its page as it applies the
// window's new size, where it would show the old contents cut, or the new page beside an empty
// part, until the program has drawn there; and as it maps the window, where it would show it
// empty. A compositor shows what the server holds in the window, so it shows the page too. The
// page is the X window's background, and the window forgets its contents at a resize; both go
// once the window has painted after the window system reported a new size (at a map, the size it
// is first exposed with), and at the next picture or with the window. The program's paints are
// never held back: where the window system never applies the size the picture is never shown.
// Elsewhere (another platform, pixels a QImage does not hold as they are) none is made.
class X11PagePicture : public QObject {
    Q_OBJECT

public:
    // Lays the shown `window`'s page out at `size`, the size it is given next, and has the server
    // show it there from then on. One a window: it replaces the one before.
    static void Prepare(QWidget* window, const QSize& size);
    // Has the server show the page of `window`, shown but not yet mapped, as it maps it.
    static void PrepareMap(QWidget* window);
    ~X11PagePicture() override;
    X11PagePicture(const X11PagePicture&) = delete;
    X11PagePicture& operator=(const X11PagePicture&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static void Make(QWidget* window, const QSize& size);
    X11PagePicture(QWidget* window, std::uint32_t pixmap, std::uint8_t gravity);
    // The window's own background and gravity back, the picture freed.
    void Release();

    QPointer<QWindow> m_handle;
    std::uint32_t m_window;
    std::uint32_t m_pixmap;
    std::uint8_t m_gravity;
    bool m_sized = false;
};
