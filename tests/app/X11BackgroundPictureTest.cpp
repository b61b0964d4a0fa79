#include "app/x11/X11BackgroundPicture.h"

#include "app/mainwindow/FirstShowPicture.h"
#include "tests/app/DifferingPixels.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <xcb/xcb.h>

// What the X server shows in a window, read back before the program has run its event loop again:
// the server's own doing. These run on an X server with no window manager, which applies every size
// at once.
namespace {

xcb_connection_t* Connection()
{
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

// Waits until the server has handled every request the program sent, the resize too.
void SyncWithServer()
{
    xcb_connection_t* connection = Connection();
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

QImage WhatTheServerShows(QWidget& window)
{
    SyncWithServer();
    xcb_connection_t* connection = Connection();
    const auto id = static_cast<xcb_window_t>(window.winId());
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr);
    if (!geometry)
        return QImage();
    const int width = geometry->width;
    const int height = geometry->height;
    std::free(geometry);
    xcb_get_image_reply_t* reply =
        xcb_get_image_reply(connection,
                            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, id, 0, 0,
                                          static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), ~0u),
                            nullptr);
    if (!reply)
        return QImage();
    QImage image(xcb_get_image_data(reply), width, height, width * 4, QImage::Format_RGB32);
    image = image.copy();
    std::free(reply);
    return image;
}

// A picture no window paints by itself: stripes, so that a shifted or tiled one shows.
QImage Stripes(const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(200, 30, 30));
    QPainter painter(&image);
    for (int x = 0; x < size.width(); x += 20)
        painter.fillRect(x, 0, 7, size.height(), QColor(20, 160, 60));
    painter.fillRect(0, size.height() - 9, size.width(), 9, QColor(20, 20, 200));
    return image;
}

// A shown window painted a plain colour, once it is on screen.
std::unique_ptr<QWidget> PaintedWindow(const QSize& size)
{
    auto window = std::make_unique<QWidget>();
    window->setAutoFillBackground(true);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, QColor(240, 240, 240));
    window->setPalette(palette);
    window->resize(size);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return nullptr;
    window->repaint();
    QCoreApplication::processEvents();
    return window;
}

class X11BackgroundPictureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!X11BackgroundPicture::Available())
            GTEST_SKIP() << "needs the xcb platform on an X server";
    }
};

struct SizeChange {
    const char* name;
    QSize from;
    QSize to;
};

TEST_F(X11BackgroundPictureTest, TheServerShowsThePictureAtTheNewSize)
{
    for (const SizeChange& change :
         {SizeChange{"grown", QSize(220, 160), QSize(340, 260)}, SizeChange{"shrunk", QSize(340, 260), QSize(220, 160)},
          SizeChange{"wider only", QSize(220, 160), QSize(300, 160)}}) {
        SCOPED_TRACE(change.name);
        std::unique_ptr<QWidget> window = PaintedWindow(change.from);
        ASSERT_NE(window, nullptr);
        const QImage picture = Stripes(change.to);
        X11BackgroundPicture shown(window.get(), picture);
        ASSERT_TRUE(shown.Shown());
        // Nothing changes before the resize: the old contents stay.
        EXPECT_EQ(DifferingPixels(WhatTheServerShows(*window), window->grab().toImage()), 0);
        window->resize(change.to);
        EXPECT_EQ(DifferingPixels(WhatTheServerShows(*window), picture), 0);
    }
}

// Once it goes, a resize keeps the window's contents, as Qt's windows do, and no picture is left
// for the server to show.
TEST_F(X11BackgroundPictureTest, ItsGoingGivesTheWindowItsOwnGravityBack)
{
    std::unique_ptr<QWidget> window = PaintedWindow(QSize(220, 160));
    ASSERT_NE(window, nullptr);
    {
        X11BackgroundPicture shown(window.get(), Stripes(QSize(220, 160)));
        ASSERT_TRUE(shown.Shown());
    }
    const QImage before = WhatTheServerShows(*window);
    window->resize(340, 260);
    EXPECT_EQ(DifferingPixels(WhatTheServerShows(*window).copy(0, 0, 220, 160), before), 0);
}

// A window that makes its picture as it is shown, before it is mapped.
class WindowShownWithPicture : public QWidget {
protected:
    void showEvent(QShowEvent* event) override
    {
        QWidget::showEvent(event);
        new FirstShowPicture(this);
    }
};

TEST_F(X11BackgroundPictureTest, AWindowShowsItsPageFromItsFirstMap)
{
    WindowShownWithPicture window;
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("Korvanel IO Card Diagnostics")));
    layout->addWidget(new QLabel(QStringLiteral("Waiting for an available serial port...")));
    window.resize(300, 120);
    window.show();
    // Mapped, and not painted yet: what shows is the server's.
    const QImage shown = WhatTheServerShows(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    EXPECT_EQ(DifferingPixels(shown, WhatTheServerShows(window)), 0);
}

} // namespace
