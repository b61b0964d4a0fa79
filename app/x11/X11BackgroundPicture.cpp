#include "app/x11/X11BackgroundPicture.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

namespace {

template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

// Whether the server takes a 32-bit QImage line as it is, at `depth`.
bool TakesQImagePixels(xcb_connection_t* connection, std::uint8_t depth)
{
    if (depth != 24 && depth != 32)
        return false;
    const xcb_setup_t* setup = xcb_get_setup(connection);
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return false;
    for (auto format = xcb_setup_pixmap_formats_iterator(setup); format.rem; xcb_format_next(&format)) {
        if (format.data->depth == depth)
            return format.data->bits_per_pixel == 32 && format.data->scanline_pad == 32;
    }
    return false;
}

xcb_connection_t* X11Connection()
{
    // The offscreen platform answers as X11 too, with no connection.
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

} // namespace

bool X11BackgroundPicture::Available()
{
    return X11Connection() != nullptr;
}

X11BackgroundPicture::X11BackgroundPicture(QWidget* window, const QImage& picture)
{
    xcb_connection_t* connection = X11Connection();
    if (!connection || !window->testAttribute(Qt::WA_WState_Created) || !window->windowHandle() || picture.isNull())
        return;
    m_connection = connection;
    m_window = static_cast<std::uint32_t>(window->winId());
    const ReplyPtr<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, m_window), nullptr), &std::free);
    if (!geometry || !TakesQImagePixels(m_connection, geometry->depth))
        return;
    if (!Upload(geometry->depth, picture))
        return;
    // Forgetting the contents at a resize exposes the whole window, which the server then fills.
    const std::uint32_t values[] = {m_pixmap, XCB_GRAVITY_BIT_FORGET};
    xcb_change_window_attributes(m_connection, m_window, XCB_CW_BACK_PIXMAP | XCB_CW_BIT_GRAVITY, values);
    xcb_flush(m_connection);
}

X11BackgroundPicture::~X11BackgroundPicture()
{
    if (!m_pixmap)
        return;
    // What Qt gives its windows: no background, the contents kept at the top left.
    const std::uint32_t values[] = {XCB_BACK_PIXMAP_NONE, XCB_GRAVITY_NORTH_WEST};
    xcb_change_window_attributes(m_connection, m_window, XCB_CW_BACK_PIXMAP | XCB_CW_BIT_GRAVITY, values);
    xcb_free_pixmap(m_connection, m_pixmap);
    xcb_flush(m_connection);
}

bool X11BackgroundPicture::Upload(std::uint8_t depth, const QImage& picture)
{
    const QImage pixels =
        picture.convertToFormat(depth == 32 ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    const int width = pixels.width();
    const int height = pixels.height();
    if (width > 0x7fff || height > 0x7fff)
        return false;
    m_pixmap = xcb_generate_id(m_connection);
    xcb_create_pixmap(m_connection, depth, m_pixmap, m_window, static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height));
    const xcb_gcontext_t gc = xcb_generate_id(m_connection);
    xcb_create_gc(m_connection, gc, m_pixmap, 0, nullptr);
    // A request holds at most the server's longest, a picture's lines go in bands.
    const std::uint64_t longestRequestBytes = std::uint64_t(xcb_get_maximum_request_length(m_connection)) * 4;
    const std::uint64_t lineBytes = std::uint64_t(width) * 4;
    const int bandLines =
        static_cast<int>(std::clamp<std::uint64_t>((longestRequestBytes - 64) / lineBytes, 1, std::uint64_t(height)));
    for (int top = 0; top < height; top += bandLines) {
        const int lines = std::min(bandLines, height - top);
        // One band's lines are contiguous in the image: a 32-bit line needs no padding.
        xcb_put_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_pixmap, gc, static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(lines), 0, static_cast<std::int16_t>(top), 0, depth,
                      static_cast<std::uint32_t>(lineBytes * lines), pixels.constScanLine(top));
    }
    xcb_free_gc(m_connection, gc);
    return true;
}
