#pragma once

#include <QImage>
#include <cstdint>

class QWidget;
struct xcb_connection_t;

// Under X11, has the X server show a picture in a window at once wherever the window is exposed,
// and in the whole window at its next resize: the server then shows the new size with the
// picture, where a window manager that does not composite would show the old contents cut or
// beside an empty part until the program has drawn there. While it lasts the window keeps no
// contents across a resize. The window's own background and gravity come back when it goes.
// Elsewhere, or where the window's pixels are not plain 32-bit ones, it does nothing.
class X11BackgroundPicture {
public:
    // The program's windows are X11 ones.
    static bool Available();

    X11BackgroundPicture(QWidget* window, const QImage& picture);
    ~X11BackgroundPicture();
    X11BackgroundPicture(const X11BackgroundPicture&) = delete;
    X11BackgroundPicture& operator=(const X11BackgroundPicture&) = delete;

    // The server shows the picture.
    bool Shown() const { return m_pixmap != 0; }

private:
    bool Upload(std::uint8_t depth, const QImage& picture);

    xcb_connection_t* m_connection = nullptr;
    std::uint32_t m_window = 0;
    std::uint32_t m_pixmap = 0;
};
