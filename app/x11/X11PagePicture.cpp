#include "app/x11/X11PagePicture.h"

#include "app/widgets/PendingLayouts.h"
#include "app/x11/X11ImageFormat.h"

#include <QGuiApplication>
#include <QImage>
#include <QLayout>
#include <QPainter>
#include <QPlatformSurfaceEvent>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>
#include <xcb/xcb.h>

namespace {

template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

xcb_connection_t* Connection()
{
    // The offscreen platform answers as X11 too, with no connection.
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// How the window's pixels are held, where a QImage holds them as they are (format valid).
struct Target {
    QImage::Format format = QImage::Format_Invalid;
    std::uint8_t depth = 0;
    std::uint8_t gravity = 0;
    QSize screenSize;
};

Target TargetOf(xcb_connection_t* connection, xcb_window_t window)
{
    const auto geometryAsked = xcb_get_geometry(connection, window);
    const ReplyPtr<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr),
        &std::free);
    const ReplyPtr<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(connection, geometryAsked, nullptr),
                                                      &std::free);
    Target target;
    if (!attributes || !geometry)
        return target;
    target.depth = geometry->depth;
    target.gravity = attributes->bit_gravity;
    const xcb_setup_t* setup = xcb_get_setup(connection);
    int bitsPerPixel = 0;
    for (auto format = xcb_setup_pixmap_formats_iterator(setup); format.rem; xcb_format_next(&format)) {
        if (format.data->depth == target.depth && format.data->scanline_pad == 32)
            bitsPerPixel = format.data->bits_per_pixel;
    }
    const xcb_visualtype_t* visual = nullptr;
    auto screen = xcb_setup_roots_iterator(setup);
    while (screen.rem && screen.data->root != geometry->root)
        xcb_screen_next(&screen);
    if (!screen.rem)
        return target;
    for (auto depth = xcb_screen_allowed_depths_iterator(screen.data); depth.rem; xcb_depth_next(&depth)) {
        for (auto each = xcb_depth_visuals_iterator(depth.data); each.rem; xcb_visualtype_next(&each))
            visual = each.data->visual_id == attributes->visual ? each.data : visual;
    }
    const bool hostOrder = setup->image_byte_order ==
        (QSysInfo::ByteOrder == QSysInfo::LittleEndian ? XCB_IMAGE_ORDER_LSB_FIRST : XCB_IMAGE_ORDER_MSB_FIRST);
    if (!visual)
        return target;
    target.screenSize = QSize(screen.data->width_in_pixels, screen.data->height_in_pixels);
    target.format = X11ImageFormat(*visual, target.depth, static_cast<std::uint8_t>(bitsPerPixel), hostOrder);
    return target;
}

void LayOutAt(QWidget* window, const QSize& size)
{
    QLayout* layout = window->layout();
    if (!layout)
        return;
    // The window is still at its old size, at which its own layout would lay the page out again
    // at each request (and a scroll area too narrow shows a bar): off, it leaves the page at the
    // new size.
    layout->setEnabled(false);
    layout->setGeometry(QRect(QPoint(), size));
    PendingLayouts::Run(window);
    layout->setEnabled(true);
}

QImage Render(QWidget* window, const QSize& size, QImage::Format format, const QColor& colour)
{
    const qreal ratio = window->devicePixelRatioF();
    QImage picture((QSizeF(size) * ratio).toSize(), format);
    picture.setDevicePixelRatio(ratio);
    picture.fill(colour);
    // A widget whose updates are off renders nothing; turned on for this, the window paints nothing.
    const bool updates = window->updatesEnabled();
    window->setUpdatesEnabled(true);
    // Rendering first sends every widget below its pending move and resize events, a hidden one's
    // too, and the hidden ones' layouts then activate for nothing: they are not drawn. They keep
    // theirs for when they are shown.
    std::vector<std::pair<QPointer<QWidget>, Qt::WidgetAttribute>> kept;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (widget->isVisible())
            continue;
        for (const Qt::WidgetAttribute pending : {Qt::WA_PendingMoveEvent, Qt::WA_PendingResizeEvent}) {
            if (widget->testAttribute(pending)) {
                widget->setAttribute(pending, false);
                kept.emplace_back(widget, pending);
            }
        }
    }
    QPainter painter(&picture);
    for (QWidget* child : window->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!child->isWindow() && child->isVisible())
            child->render(&painter, child->pos(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }
    painter.end();
    for (const auto& [widget, pending] : kept) {
        if (widget)
            widget->setAttribute(pending, true);
    }
    window->setUpdatesEnabled(updates);
    return picture;
}

void SetBackground(xcb_connection_t* connection, xcb_window_t window, std::uint32_t pixmap, std::uint8_t gravity)
{
    const std::uint32_t values[] = {pixmap, gravity};
    xcb_change_window_attributes(connection, window, XCB_CW_BACK_PIXMAP | XCB_CW_BIT_GRAVITY, values);
}

// The pixmap, or none where the server refused a part of it.
xcb_pixmap_t Upload(xcb_connection_t* connection, xcb_window_t window, const Target& target, const QImage& picture,
                    const QColor& beyondColour)
{
    // As large as the window can become: a background smaller than the window would tile.
    const QSize size = picture.size().expandedTo(target.screenSize);
    if (size.width() > 0x7fff || size.height() > 0x7fff)
        return XCB_NONE;
    const xcb_pixmap_t pixmap = xcb_generate_id(connection);
    const xcb_gcontext_t gc = xcb_generate_id(connection);
    std::vector<xcb_void_cookie_t> asked;
    asked.push_back(xcb_create_pixmap_checked(connection, target.depth, pixmap, window, size.width(), size.height()));
    // Beyond the picture, the window's colour in the window's pixels.
    QImage pixel(1, 1, picture.format());
    pixel.fill(beyondColour);
    const std::uint32_t colour = picture.format() == QImage::Format_RGB16
        ? *reinterpret_cast<const quint16*>(pixel.constBits())
        : *reinterpret_cast<const quint32*>(pixel.constBits());
    asked.push_back(xcb_create_gc_checked(connection, gc, pixmap, XCB_GC_FOREGROUND, &colour));
    const auto width = static_cast<std::uint16_t>(picture.width());
    const auto height = static_cast<std::uint16_t>(picture.height());
    const auto across = static_cast<std::uint16_t>(size.width());
    const auto down = static_cast<std::uint16_t>(size.height());
    const xcb_rectangle_t beyond[] = {{std::int16_t(width), 0, std::uint16_t(across - width), down},
                                      {0, std::int16_t(height), width, std::uint16_t(down - height)}};
    asked.push_back(xcb_poly_fill_rectangle_checked(connection, pixmap, gc, 2, beyond));
    // A request holds at most the server's longest: the lines go in bands.
    const std::size_t longest = std::size_t(xcb_get_maximum_request_length(connection)) * 4 - 64;
    const auto lineBytes = static_cast<std::size_t>(picture.bytesPerLine());
    const int bandLines = static_cast<int>(std::clamp<std::size_t>(longest / lineBytes, 1, height));
    for (int top = 0; top < height; top += bandLines) {
        const int lines = std::min(bandLines, height - top);
        asked.push_back(xcb_put_image_checked(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, width,
                                              static_cast<std::uint16_t>(lines), 0, static_cast<std::int16_t>(top), 0,
                                              target.depth, static_cast<std::uint32_t>(lineBytes * lines),
                                              picture.constScanLine(top)));
    }
    xcb_free_gc(connection, gc);
    // Forgetting the contents at a resize exposes the whole window, which the server then fills.
    const std::uint32_t values[] = {pixmap, XCB_GRAVITY_BIT_FORGET};
    const auto shown =
        xcb_change_window_attributes_checked(connection, window, XCB_CW_BACK_PIXMAP | XCB_CW_BIT_GRAVITY, values);
    const auto failed = [connection](xcb_void_cookie_t cookie) {
        return ReplyPtr<xcb_generic_error_t>(xcb_request_check(connection, cookie), &std::free) != nullptr;
    };
    // The last one waits for the server's answer; the others have theirs by then.
    const bool notShown = failed(shown);
    const auto refused = std::count_if(asked.begin(), asked.end(), failed);
    if (!notShown && refused == 0)
        return pixmap;
    if (!notShown)
        SetBackground(connection, window, XCB_BACK_PIXMAP_NONE, target.gravity);
    xcb_free_pixmap(connection, pixmap);
    xcb_flush(connection);
    return XCB_NONE;
}

} // namespace

void X11PagePicture::Prepare(QWidget* window, const QSize& size)
{
    // The one before goes whatever becomes of this one.
    delete window->findChild<X11PagePicture*>(QString(), Qt::FindDirectChildrenOnly);
    QWindow* handle = window->windowHandle();
    if (handle && size != window->size())
        Make(window, size);
}

void X11PagePicture::PrepareMap(QWidget* window)
{
    delete window->findChild<X11PagePicture*>(QString(), Qt::FindDirectChildrenOnly);
    QWindow* handle = window->windowHandle();
    // Qt gives the window its size as it is first exposed: the picture goes at the paint after.
    if (handle && !handle->isExposed())
        Make(window, window->size());
}

void X11PagePicture::Make(QWidget* window, const QSize& size)
{
    xcb_connection_t* connection = Connection();
    QWindow* handle = window->windowHandle();
    if (!connection || !handle->handle() || !window->isVisible())
        return;
    const auto id = static_cast<xcb_window_t>(handle->winId());
    // A compositor too shows the window as the server holds it once the size is applied: with
    // the picture, whether or not it coordinates the resize with the program's paint.
    const Target target = TargetOf(connection, id);
    if (target.format == QImage::Format_Invalid)
        return;
    LayOutAt(window, size);
    const QColor colour = window->palette().color(window->backgroundRole());
    const xcb_pixmap_t pixmap = Upload(connection, id, target, Render(window, size, target.format, colour), colour);
    if (pixmap != XCB_NONE)
        new X11PagePicture(window, pixmap, target.gravity);
}

X11PagePicture::X11PagePicture(QWidget* window, std::uint32_t pixmap, std::uint8_t gravity)
    : QObject(window),
      m_handle(window->windowHandle()),
      m_window(static_cast<std::uint32_t>(m_handle->winId())),
      m_pixmap(pixmap),
      m_gravity(gravity)
{
    m_handle->installEventFilter(this);
    window->installEventFilter(this);
}

X11PagePicture::~X11PagePicture()
{
    Release();
}

void X11PagePicture::Release()
{
    xcb_connection_t* connection = Connection();
    if (!m_pixmap || !connection)
        return;
    if (m_handle && m_handle->handle())
        SetBackground(connection, m_window, XCB_BACK_PIXMAP_NONE, m_gravity);
    xcb_free_pixmap(connection, std::exchange(m_pixmap, 0));
    xcb_flush(connection);
}

bool X11PagePicture::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_handle && event->type() == QEvent::Resize) {
        m_sized = true; // the window system's, never the program's
    } else if ((watched == parent() && event->type() == QEvent::Paint && m_sized) ||
               (event->type() == QEvent::PlatformSurface &&
                static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
                    QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed)) {
        // Its paint is put in the window after this: the server shows the picture till then.
        Release();
        deleteLater();
    }
    return false;
}
