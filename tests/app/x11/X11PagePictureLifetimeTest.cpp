#include "app/pageswap/PageSwap.h"
#include "app/widgets/PendingLayouts.h"
#include "app/x11/X11ImageFormat.h"
#include "app/x11/X11PagePicture.h"
#include "tests/app/x11/GivenSizes.h"
#include "tests/app/x11/X11ServerReadback.h"

#include <QLabel>
#include <QMainWindow>
#include <QTest>
#include <QVBoxLayout>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>
#include <xcb/xcb.h>

// When the page picture goes, and where none is made: what the X server shows in the window then,
// before the program paints. On an X server of its own with no window manager.
namespace {

template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

#define SKIP_UNLESS_ON_X11()                                                                                           \
    if (!X11Connection())                                                                                              \
    GTEST_SKIP() << "not on the xcb platform"

void Sync(xcb_connection_t* connection)
{
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

// Holds the program's resizes until it applies them, as a window manager that answers late does:
// it takes the root's substructure redirect while it lives.
class LateWindowManager {
public:
    LateWindowManager() : m_connection(xcb_connect(nullptr, nullptr))
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const std::uint32_t redirect = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
        const ReplyPtr<xcb_generic_error_t> refused(
            xcb_request_check(m_connection,
                              xcb_change_window_attributes_checked(m_connection, root, XCB_CW_EVENT_MASK, &redirect)),
            &std::free);
        m_redirects = !refused;
    }
    ~LateWindowManager() { xcb_disconnect(m_connection); }
    LateWindowManager(const LateWindowManager&) = delete;
    LateWindowManager& operator=(const LateWindowManager&) = delete;

    bool Redirects() const { return m_redirects; }

    // Waits for the program to ask for a new size, and has the server apply what it asked.
    bool ApplyResize()
    {
        std::vector<xcb_configure_request_event_t> asked;
        const auto askedSize = [&asked]() {
            for (const auto& request : asked) {
                if (request.value_mask & (XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT))
                    return true;
            }
            return false;
        };
        const bool came = QTest::qWaitFor([this, &asked, &askedSize]() {
            while (const ReplyPtr<xcb_generic_event_t> event{xcb_poll_for_event(m_connection), &std::free}) {
                if ((event->response_type & 0x7f) == XCB_CONFIGURE_REQUEST)
                    asked.push_back(*reinterpret_cast<const xcb_configure_request_event_t*>(event.get()));
            }
            return askedSize();
        });
        if (!came)
            return false;
        for (const auto& request : asked) {
            // Values in the order of their bits.
            const std::uint16_t mask = request.value_mask &
                (XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT);
            std::vector<std::uint32_t> values;
            if (mask & XCB_CONFIG_WINDOW_X)
                values.push_back(static_cast<std::uint32_t>(request.x));
            if (mask & XCB_CONFIG_WINDOW_Y)
                values.push_back(static_cast<std::uint32_t>(request.y));
            if (mask & XCB_CONFIG_WINDOW_WIDTH)
                values.push_back(request.width);
            if (mask & XCB_CONFIG_WINDOW_HEIGHT)
                values.push_back(request.height);
            xcb_configure_window(m_connection, request.window, mask, values.data());
        }
        Sync(m_connection);
        return true;
    }

private:
    xcb_connection_t* m_connection;
    bool m_redirects = false;
};

// The paints a widget is sent while it lives.
class PaintCount : public QObject {
public:
    explicit PaintCount(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

class ShownWindow : public QMainWindow {
public:
    explicit ShownWindow(const QSize& size)
    {
        setCentralWidget(new QLabel(QStringLiteral("Waiting for an available serial port...")));
        resize(size);
        show();
        if (!QTest::qWaitForWindowExposed(this))
            ADD_FAILURE() << "window not exposed";
        PendingLayouts::Run(this);
    }

    // Swaps to a page of coloured rows given `size`, and returns the first row; `beforeThePicture`
    // runs just before the picture is made.
    QLabel* SwapTo(const QSize& size, const std::function<void()>& beforeThePicture = {})
    {
        PageSwap swap(this);
        auto* page = new QWidget;
        auto* layout = new QVBoxLayout(page);
        QLabel* first = nullptr;
        for (int row = 0; row < 8; ++row) {
            auto* text = new QLabel(QStringLiteral("Row %1 of the new page").arg(row));
            text->setStyleSheet(row % 2 ? QStringLiteral("background: #3a6ea5; color: white") : QString());
            layout->addWidget(text);
            first = first ? first : text;
        }
        setCentralWidget(page);
        page->show();
        PendingLayouts::Run(this);
        if (beforeThePicture)
            beforeThePicture();
        swap.Resize(size);
        return first;
    }

    // Until the server shows the page as the program paints it.
    bool ShowsItsPage()
    {
        return QTest::qWaitFor(
            [this]() { return updatesEnabled() && DifferingPixels(X11ServerShows(*this), grab().toImage()) == 0; });
    }
};

// The program paints its new page before a window manager applies the size it asked: the picture
// is still the window's background when the server applies it, and the server shows the page whole
// rather than the old window's contents beside an empty part.
TEST(X11PagePictureLifetime, StaysUntilTheWindowSystemHasAppliedTheSize)
{
    SKIP_UNLESS_ON_X11();
    ShownWindow window(QSize(300, 200));
    LateWindowManager manager;
    ASSERT_TRUE(manager.Redirects()) << "another client manages the windows";
    const PaintCount painted(&window);
    window.SwapTo(QSize(640, 480));
    ASSERT_TRUE(QTest::qWaitFor([&painted]() { return painted.paints > 0; }));
    ASSERT_TRUE(manager.ApplyResize());
    const QImage atResize = X11ServerShows(window);
    ASSERT_TRUE(window.ShowsItsPage());
    EXPECT_EQ(DifferingPixels(atResize, X11ServerShows(window)), 0)
        << "the server did not show the new page as it applied the size";
}

// A hidden part of the new page is not drawn in the picture: making it lays that part out for
// nothing (most of a card page's widgets are hidden), and the part is told its size as it is
// shown, as without a picture.
TEST(X11PagePictureLifetime, LeavesAHiddenPartOfThePageToBeToldItsSizeAsItIsShown)
{
    SKIP_UNLESS_ON_X11();
    ShownWindow window(QSize(300, 200));
    QWidget* details = nullptr;
    std::unique_ptr<GivenSizes> given;
    window.SwapTo(QSize(640, 480), [&window, &details, &given]() {
        // Placed by hand: no layout gives it a size as it is shown.
        details = new QWidget(window.centralWidget());
        (new QVBoxLayout(details))->addWidget(new QLabel(QStringLiteral("Calibration, offset and sensor information")));
        details->setGeometry(QRect(10, 10, 260, 40));
        details->hide();
        given = std::make_unique<GivenSizes>(details);
    });
    ASSERT_NE(window.findChild<X11PagePicture*>(), nullptr) << "no picture made";
    EXPECT_EQ(given->sizes.size(), 0u) << "the hidden part was told a size for the picture";
    // Shown before any grab of the window, which would tell it its size as Qt renders it.
    details->show();
    ASSERT_EQ(given->sizes.size(), 1u) << "the part was not told its size as it was shown";
    EXPECT_EQ(given->sizes.front(), QSize(260, 40));
}

// A swap that keeps the window's size needs no picture: one made then would stay the window's
// background, and a later resize by the window system would show the page as it was at the swap.
TEST(X11PagePictureLifetime, NoneIsMadeForAnUnchangedSize)
{
    SKIP_UNLESS_ON_X11();
    ShownWindow window(QSize(400, 300));
    QLabel* text = window.SwapTo(window.size());
    ASSERT_TRUE(window.ShowsItsPage());
    text->setText(QStringLiteral("A text set after the swap, longer than the row's"));
    ASSERT_TRUE(window.ShowsItsPage());
    const QImage painted = X11ServerShows(window);
    const std::uint32_t larger[] = {std::uint32_t(painted.width() + 120), std::uint32_t(painted.height() + 80)};
    xcb_configure_window(X11Connection(), X11IdOf(window), XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, larger);
    const QImage shown = X11ServerShows(window);
    EXPECT_EQ(DifferingPixels(shown.copy(QRect(QPoint(), painted.size())), painted), 0)
        << "the server showed another page than the one painted";
}

// Takes the id the program's connection gives next, with a pixmap of the window's depth too small
// for the window: the server refuses the picture's pixmap there and takes the rest of the picture's
// requests into this one, which, kept as the background, would tile the window with the page's corner.
class TakenPixmapId {
public:
    explicit TakenPixmapId(const QWidget& window) : m_connection(X11Connection())
    {
        const xcb_setup_t* setup = xcb_get_setup(m_connection);
        const std::uint32_t step = setup->resource_id_mask & (~setup->resource_id_mask + 1);
        m_id = xcb_generate_id(m_connection) + step;
        xcb_create_pixmap(m_connection, static_cast<std::uint8_t>(X11Depth(window)), m_id, X11IdOf(window), 8, 8);
        Sync(m_connection);
    }

    // Whether the pixmap is gone: the picture frees the one it took as its own.
    bool Freed() const
    {
        xcb_generic_error_t* error = nullptr;
        std::free(xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, m_id), &error));
        std::free(error);
        return error != nullptr;
    }

private:
    xcb_connection_t* m_connection;
    std::uint32_t m_id = 0;
};

// Where the server refuses one of the picture's requests, none is kept: the window shows no
// background of the server's as it is exposed before the program has painted.
TEST(X11PagePictureLifetime, NoneIsKeptWhereTheServerRefusedARequest)
{
    SKIP_UNLESS_ON_X11();
    ShownWindow window(QSize(300, 200));
    std::unique_ptr<TakenPixmapId> taken;
    window.SwapTo(QSize(640, 480), [&window, &taken]() { taken = std::make_unique<TakenPixmapId>(window); });
    EXPECT_FALSE(X11ServerFillsBackground(window)) << "the server shows a picture it took only in part";
    ASSERT_TRUE(window.ShowsItsPage());
    EXPECT_TRUE(taken->Freed()) << "the picture's pixmap had another id than the one taken";
}

// At 15 or 30 bits a pixel (its own entries), a QImage holds the window's pixels otherwise than the
// server: none is made, and the server has no background to show as the window is exposed at its
// new size before the program paints.
TEST(X11PagePictureOtherPixels, NoneIsMade)
{
    SKIP_UNLESS_ON_X11();
    ShownWindow window(QSize(300, 200));
    if (X11Depth(window) == 24 || X11Depth(window) == 16)
        GTEST_SKIP() << "a QImage holds the window's pixels as they are";
    window.SwapTo(QSize(640, 480));
    EXPECT_FALSE(X11ServerFillsBackground(window)) << "the server shows a picture of other pixels";
    EXPECT_TRUE(QTest::qWaitFor([&window]() { return window.updatesEnabled(); }));
}

struct VisualCase {
    const char* name;
    std::uint8_t visualClass;
    std::uint32_t red, green, blue;
    std::uint8_t depth;
    std::uint8_t bitsPerPixel;
    bool hostByteOrder;
    QImage::Format format;
};

// The visuals Xvfb and the usual X servers offer, and the ones a QImage holds otherwise or not at all.
const VisualCase VisualCases[] = {
    {"24 bits in 32", XCB_VISUAL_CLASS_TRUE_COLOR, 0xff0000, 0xff00, 0xff, 24, 32, true, QImage::Format_RGB32},
    {"32 bits", XCB_VISUAL_CLASS_TRUE_COLOR, 0xff0000, 0xff00, 0xff, 32, 32, true, QImage::Format_RGB32},
    {"16 bits 565", XCB_VISUAL_CLASS_TRUE_COLOR, 0xf800, 0x7e0, 0x1f, 16, 16, true, QImage::Format_RGB16},
    {"direct colour", XCB_VISUAL_CLASS_DIRECT_COLOR, 0xff0000, 0xff00, 0xff, 24, 32, true, QImage::Format_Invalid},
    {"pseudo colour", XCB_VISUAL_CLASS_PSEUDO_COLOR, 0, 0, 0, 8, 8, true, QImage::Format_Invalid},
    {"static colour 16", XCB_VISUAL_CLASS_STATIC_COLOR, 0xf800, 0x7e0, 0x1f, 16, 16, true, QImage::Format_Invalid},
    {"blue first", XCB_VISUAL_CLASS_TRUE_COLOR, 0xff, 0xff00, 0xff0000, 24, 32, true, QImage::Format_Invalid},
    {"24 bits packed", XCB_VISUAL_CLASS_TRUE_COLOR, 0xff0000, 0xff00, 0xff, 24, 24, true, QImage::Format_Invalid},
    {"30 bits", XCB_VISUAL_CLASS_TRUE_COLOR, 0x3ff00000, 0xffc00, 0x3ff, 30, 32, true, QImage::Format_Invalid},
    {"15 bits", XCB_VISUAL_CLASS_TRUE_COLOR, 0x7c00, 0x3e0, 0x1f, 15, 16, true, QImage::Format_Invalid},
    {"16 bits blue first", XCB_VISUAL_CLASS_TRUE_COLOR, 0x1f, 0x7e0, 0xf800, 16, 16, true, QImage::Format_Invalid},
    {"16 bits in 32", XCB_VISUAL_CLASS_TRUE_COLOR, 0xf800, 0x7e0, 0x1f, 16, 32, true, QImage::Format_Invalid},
    {"24 bits, other byte order", XCB_VISUAL_CLASS_TRUE_COLOR, 0xff0000, 0xff00, 0xff, 24, 32, false,
     QImage::Format_Invalid},
    {"16 bits, other byte order", XCB_VISUAL_CLASS_TRUE_COLOR, 0xf800, 0x7e0, 0x1f, 16, 16, false,
     QImage::Format_Invalid},
};

TEST(X11ImageFormat, IsOneOnlyWhereAQImageHoldsTheServersPixelsAsTheyAre)
{
    for (const VisualCase& visualCase : VisualCases) {
        SCOPED_TRACE(visualCase.name);
        xcb_visualtype_t visual{};
        visual._class = visualCase.visualClass;
        visual.red_mask = visualCase.red;
        visual.green_mask = visualCase.green;
        visual.blue_mask = visualCase.blue;
        EXPECT_EQ(X11ImageFormat(visual, visualCase.depth, visualCase.bitsPerPixel, visualCase.hostByteOrder),
                  visualCase.format);
    }
}

} // namespace
