/*
 * Reads back what the X server holds for a widget's window, over the program's own xcb connection,
 * so tests can compare that with what the program paints. X11Connection returns null off the xcb
 * platform; every other function here calls it without checking, so callers must check it first
 * and skip. X11ServerShows asks for the window's geometry, fetches its pixels at the depth the
 * server reports, and turns them into opaque RGB32. DifferingPixels and X11ServerFillsBackground
 * build on that readback.
 */
#include "tests/app/x11/X11ServerReadback.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <memory>

namespace {

template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

// The geometry gives the window's width, height and depth, which X11Depth and X11ServerShows both
// use.
ReplyPtr<xcb_get_geometry_reply_t> GeometryOf(const QWidget& window)
{
    xcb_connection_t* connection = X11Connection();
    return {xcb_get_geometry_reply(connection, xcb_get_geometry(connection, X11IdOf(window)), nullptr), &std::free};
}

// The formats of the depths Xvfb offers in TrueColor.
QImage::Format PixelFormat(int depth)
{
    // Maps the server's depth to the QImage format with the same pixel layout. Any depth not
    // listed, 24 and 32 included, is read as 32-bit words.
    switch (depth) {
    case 15:
        return QImage::Format_RGB555;
    case 16:
        return QImage::Format_RGB16;
    case 30:
        return QImage::Format_RGB30;
    default:
        return QImage::Format_RGB32;
    }
}

} // namespace

xcb_connection_t* X11Connection()
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    // Null when the native interface is missing or another platform runs, even if the interface
    // exists.
    return x11 && QGuiApplication::platformName() == QLatin1String("xcb") ? x11->connection() : nullptr;
}

xcb_window_t X11IdOf(const QWidget& window)
{
    // Expects a widget with a window handle of its own, that is, a created top-level window.
    return static_cast<xcb_window_t>(window.windowHandle()->winId());
}

int X11Depth(const QWidget& window)
{
    return GeometryOf(window)->depth;
}

QImage X11ServerShows(const QWidget& window)
{
    xcb_connection_t* connection = X11Connection();
    const auto geometry = GeometryOf(window);
    // ~0u asks for every plane. ZPixmap gives packed pixels in rows, which is the layout QImage
    // reads.
    const ReplyPtr<xcb_get_image_reply_t> image(
        xcb_get_image_reply(connection,
                            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, X11IdOf(window), 0, 0, geometry->width,
                                          geometry->height, ~0u),
                            nullptr),
        &std::free);
    if (!image)
        return {};
    // The server pads each row. Dividing the data length by the height gives the real stride,
    // padding included, so rows don't drift.
    const int lineBytes = xcb_get_image_data_length(image.get()) / geometry->height;
    const QImage pixels(xcb_get_image_data(image.get()), geometry->width, geometry->height, lineBytes,
                        PixelFormat(image->depth));
    // A 24-bit pixel's top byte is no alpha.
    QImage shown = pixels.convertToFormat(QImage::Format_RGB32);
    // Forces alpha to 0xff, so comparisons with qRgb colours and with grabs, which are opaque,
    // match.
    for (int y = 0; y < shown.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(shown.scanLine(y));
        for (int x = 0; x < shown.width(); ++x)
            line[x] |= 0xff000000u;
    }
    return shown;
}

int DifferingPixels(const QImage& shown, const QImage& expected)
{
    // A size mismatch returns -1 rather than a count, so it never passes as 0.
    if (shown.size() != expected.size())
        return -1;
    // Both images are converted to one format, so a difference in format alone doesn't count as
    // differing pixels.
    const QImage one = shown.convertToFormat(QImage::Format_RGB32);
    const QImage other = expected.convertToFormat(QImage::Format_RGB32);
    int differing = 0;
    for (int y = 0; y < one.height(); ++y) {
        for (int x = 0; x < one.width(); ++x)
            differing += one.pixel(x, y) != other.pixel(x, y);
    }
    return differing;
}

bool X11ServerFillsBackground(const QWidget& window)
{
    xcb_connection_t* connection = X11Connection();
    const xcb_gcontext_t gc = xcb_generate_id(connection);
    const std::uint32_t black = 0;
    xcb_create_gc(connection, gc, X11IdOf(window), XCB_GC_FOREGROUND, &black);
    // Paints the window black over its whole area, up to 32767 pixels each way, so any background
    // the server fills in shows up against it.
    const xcb_rectangle_t all = {0, 0, 0x7fff, 0x7fff};
    xcb_poly_fill_rectangle(connection, X11IdOf(window), gc, 1, &all);
    xcb_free_gc(connection, gc);
    // In X, a zero width and height mean up to the window's edge, so this clears the whole window.
    // The 0 passed first asks for no expose events.
    xcb_clear_area(connection, 0, X11IdOf(window), 0, 0, 0, 0);
    const QImage shown = X11ServerShows(window);
    // Samples only the centre pixel: black there means the clear left the drawing in place.
    return shown.pixel(shown.width() / 2, shown.height() / 2) != qRgb(0, 0, 0);
}
