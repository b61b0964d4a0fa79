#include "app/x11/X11PagePicture.h"

#include "app/cardwindow/KorvanelCardWidget.h"
#include "app/pageswap/PageSwap.h"
#include "app/widgets/PendingLayouts.h"
#include "tests/app/support/CutTexts.h"
#include "tests/app/support/FullContentCard.h"
#include "tests/app/support/MainWindowTestSupport.h"
#include "tests/app/support/SizeText.h"
#include "tests/app/x11/GivenSizes.h"
#include "tests/app/x11/X11ServerReadback.h"
#include "tests/support/RecordingByteLink.h"

#include <QLabel>
#include <QMainWindow>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>
#include <boost/make_shared.hpp>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <xcb/xcb.h>

// On an X server of its own with no window manager: what the server shows in a window as a page
// swap's resize reaches it, before the program has painted.
namespace {

template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

#define SKIP_UNLESS_ON_X11()                                                                                           \
    if (!X11Connection())                                                                                              \
    GTEST_SKIP() << "not on the xcb platform"

std::uint8_t BitGravity(const QWidget& window)
{
    xcb_connection_t* connection = X11Connection();
    const ReplyPtr<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, X11IdOf(window)), nullptr),
        &std::free);
    return attributes->bit_gravity;
}

// Owns the compositor's selection of the screen while it lives, as a compositor does.
class FakeCompositor {
public:
    FakeCompositor() : m_connection(xcb_connect(nullptr, &m_screen))
    {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        const xcb_window_t owner = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, owner, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(m_screen);
        const ReplyPtr<xcb_intern_atom_reply_t> atom(
            xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, name.size(), name.constData()),
                                  nullptr),
            &std::free);
        xcb_set_selection_owner(m_connection, owner, atom->atom, XCB_CURRENT_TIME);
        free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }
    ~FakeCompositor() { xcb_disconnect(m_connection); }
    FakeCompositor(const FakeCompositor&) = delete;
    FakeCompositor& operator=(const FakeCompositor&) = delete;

private:
    int m_screen = 0;
    xcb_connection_t* m_connection;
};

// Runs `body` with no compositor, then under one. A fatal failure ends the runs, as it would end
// the test written out.
void WithoutAndWithACompositor(const std::function<void()>& body)
{
    for (const bool composited : {false, true}) {
        SCOPED_TRACE(composited ? "a compositor runs" : "no compositor");
        std::optional<FakeCompositor> compositor;
        if (composited)
            compositor.emplace();
        body();
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

// Asks its layouts again at every resize, as a text fitted to its width does.
class RefittedText : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        updateGeometry();
    }
};

// A shown window whose page a swap replaces by one of coloured rows, at another size.
class SwappedWindow : public QMainWindow {
public:
    explicit SwappedWindow(const QSize& size)
    {
        setCentralWidget(new QLabel(QStringLiteral("Waiting for an available serial port...")));
        resize(size);
        show();
        if (!QTest::qWaitForWindowExposed(this))
            ADD_FAILURE() << "window not exposed";
        SettleLayouts();
    }

    // Swaps to the new page at `size`, and reads back what the server shows right after.
    // Scrolled, the rows are wider than the old window and narrower than the new one.
    QImage SwapTo(const QSize& size, int rows, bool scrolled = false)
    {
        PageSwap swap(this);
        auto* page = new QWidget;
        auto* layout = new QVBoxLayout(page);
        for (int row = 0; row < rows; ++row) {
            auto* text = new QLabel(QStringLiteral("Row %1 of the new page").arg(row));
            text->setStyleSheet(row % 2 ? QStringLiteral("background: #3a6ea5; color: white") : QString());
            if (scrolled)
                text->setMinimumWidth(size.width() - 80);
            layout->addWidget(text);
        }
        if (scrolled) {
            auto* area = new QScrollArea;
            area->setWidgetResizable(true);
            area->setWidget(page);
            page = new QWidget;
            auto* outer = new QVBoxLayout(page);
            outer->addWidget(new RefittedText(QStringLiteral("The page's title")));
            outer->addWidget(area);
        }
        setCentralWidget(page);
        page->show();
        PendingLayouts::Run(this);
        {
            const GivenSizes given(page);
            swap.Resize(size);
            pageSizesForThePicture = given.sizes;
        }
        pictureMade = findChild<X11PagePicture*>() != nullptr;
        if (!X11Connection())
            return {};
        gravityAtResize = BitGravity(*this);
        return X11ServerShows(*this);
    }

    // Until the program has painted the page after the window system reported its size.
    bool WaitForPaintedPage()
    {
        return QTest::qWaitFor([this]() { return updatesEnabled() && !findChild<X11PagePicture*>(); }) &&
            QTest::qWaitFor([this]() { return X11ServerShows(*this).size() == grab().size(); });
    }

    std::uint8_t gravityAtResize = 0;
    bool pictureMade = false;
    std::vector<QSize> pageSizesForThePicture;
};

struct SwapCase {
    const char* name;
    QSize from;
    QSize to;
    int rows;
    bool scrolled;
};

// Scrolled, the page's scroll area needs a horizontal bar at the old size and none at the new.
const SwapCase SwapCases[] = {
    {"grows", QSize(300, 200), QSize(640, 480), 12, false},
    {"shrinks", QSize(640, 480), QSize(320, 240), 3, false},
    {"grows scrolled", QSize(300, 200), QSize(640, 480), 30, true},
};

// A compositor shows what the server holds in the window once it has applied the size: the
// picture is made under one as without one.
TEST(X11PagePicture, TheServerShowsTheNewPageAsItAppliesTheSizeAndTheWindowsBackgroundComesBack)
{
    SKIP_UNLESS_ON_X11();
    WithoutAndWithACompositor([]() {
        for (const SwapCase& swapCase : SwapCases) {
            SCOPED_TRACE(swapCase.name);
            SwappedWindow window(swapCase.from);
            const QImage atResize = window.SwapTo(swapCase.to, swapCase.rows, swapCase.scrolled);
            EXPECT_TRUE(window.pictureMade);
            EXPECT_EQ(window.gravityAtResize, XCB_GRAVITY_BIT_FORGET);
            ASSERT_TRUE(window.WaitForPaintedPage());
            const QImage painted = X11ServerShows(window);
            EXPECT_EQ(DifferingPixels(atResize, painted), 0) << "the server showed another picture than the page";
            // Laid out at the old size again, a scroll area there would show a bar in the picture.
            for (const QSize& given : window.pageSizesForThePicture)
                EXPECT_EQ(SizeText(given), SizeText(window.centralWidget()->size())) << "page laid out for the picture";
            EXPECT_EQ(DifferingPixels(painted, window.grab().toImage()), 0) << "the page painted is not its grab";
            EXPECT_EQ(BitGravity(window), XCB_GRAVITY_NORTH_WEST);
            EXPECT_FALSE(X11ServerFillsBackground(window));
        }
    });
}

// A window manager that gives the window more than it asked: the part beyond the page is the
// window's colour, never a tiled copy of the page.
TEST(X11PagePicture, ALargerSizeThanAskedShowsTheWindowsColourBeyondThePage)
{
    SKIP_UNLESS_ON_X11();
    SwappedWindow window(QSize(300, 200));
    const QImage atResize = window.SwapTo(QSize(400, 300), 12);
    ASSERT_TRUE(window.pictureMade);
    // Within the screen, where the server reads a window back.
    const QSize larger = atResize.size() + QSize(200, 150);
    const std::uint32_t values[] = {std::uint32_t(larger.width()), std::uint32_t(larger.height())};
    xcb_configure_window(X11Connection(), X11IdOf(window), XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    const QImage shown = X11ServerShows(window);
    ASSERT_EQ(shown.size(), larger);
    EXPECT_EQ(DifferingPixels(shown.copy(QRect(QPoint(), atResize.size())), atResize), 0);
    QImage colour(larger, X11Depth(window) == 16 ? QImage::Format_RGB16 : QImage::Format_RGB32);
    colour.fill(window.palette().color(window.backgroundRole()));
    for (const QRect beyond :
         {QRect(atResize.width(), 0, 200, larger.height()), QRect(0, atResize.height(), larger.width(), 150)})
        EXPECT_EQ(DifferingPixels(shown.copy(beyond), colour.copy(beyond)), 0) << "beyond the page";
}

// What the server shows as each resize the program gives the window reaches it, while a picture
// is the window's background, and the page it was given for.
class ResizeReadback : public QObject {
public:
    explicit ResizeReadback(QMainWindow* window) : m_window(window) { window->installEventFilter(this); }

    QImage atResize;
    QPointer<QWidget> page;
    std::vector<std::string> minimumsBeforeTheResize;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::Resize || event->spontaneous())
            return false;
        // A minimum the window manager hears of before the resize widens the old page to it first.
        const QSize told = m_window->windowHandle()->minimumSize();
        const QSize before = static_cast<QResizeEvent*>(event)->oldSize();
        if (before.isValid() && told != told.boundedTo(before))
            minimumsBeforeTheResize.push_back(SizeText(told) + " told while the window had " + SizeText(before));
        if (m_window->findChild<X11PagePicture*>()) {
            atResize = X11ServerShows(*m_window);
            page = m_window->centralWidget();
        }
        return false;
    }

private:
    QMainWindow* m_window;
};

bool Settled(KorvanelDiagnostics& window)
{
    const bool settled =
        WaitFor([&window]() { return window.updatesEnabled() && !window.findChild<X11PagePicture*>(); });
    SettleLayouts();
    return settled;
}

// The card page grows from the status page, and the status page shrinks from it once the card is
// lost: each is shown whole by the server as its size reaches it, as the program paints it then,
// and the window manager hears of no minimum the window does not have yet before the resize. The
// card with parameters has layouts of its own still to run as its size is given.
class X11MainWindowPages : public ::testing::TestWithParam<int> {};

TEST_P(X11MainWindowPages, AreShownAsTheirSizesReachTheServer)
{
    SKIP_UNLESS_ON_X11();
    const FakeSerialTree tree;
    const auto card = FullContentCard::Make(GetParam());
    RecordingByteLink link(*card);
    TestMainWindow window(tree.Roots());
    window.SetSimulatedCardFactory([&link]() { return boost::shared_ptr<ICommsInterface>(&link, [](auto*) {}); });
    ShowAndActivate(window);
    SettleLayouts();
    ResizeReadback readback(&window);
    ClickSimulate(window);
    ASSERT_TRUE(WaitForCardWindow(window));
    ASSERT_TRUE(Settled(window));
    EXPECT_EQ(readback.page.data(), static_cast<QWidget*>(CardWindow(window)));
    EXPECT_EQ(DifferingPixels(readback.atResize, X11ServerShows(window)), 0) << "card page";

    link.SwallowAll();
    ASSERT_TRUE(WaitFor([&window]() { return CardWindow(window) == nullptr; }, 20000));
    ASSERT_TRUE(Settled(window));
    EXPECT_EQ(readback.page.data(), window.centralWidget());
    EXPECT_EQ(DifferingPixels(readback.atResize, X11ServerShows(window)), 0) << "status page";
    EXPECT_EQ(readback.minimumsBeforeTheResize, std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(CardTypes, X11MainWindowPages, ::testing::Values(4, 3),
                         [](const ::testing::TestParamInfo<int>& info) { return "Type" + std::to_string(info.param); });

// The main window maps with its status page, composited or not: the server shows it from the map
// on, before the program's first paint, and the window's background goes with that paint.
TEST(X11PagePicture, TheMainWindowMapsWithItsPage)
{
    SKIP_UNLESS_ON_X11();
    WithoutAndWithACompositor([]() {
        const FakeSerialTree tree;
        TestMainWindow window(tree.Roots());
        // With no window manager the server maps it at once; the program has not painted yet.
        window.show();
        const QImage atMap = X11ServerShows(window);
        EXPECT_EQ(DifferingPixels(atMap, window.grab().toImage()), 0) << "the server mapped another picture";
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ASSERT_TRUE(Settled(window));
        EXPECT_EQ(BitGravity(window), XCB_GRAVITY_NORTH_WEST);
        EXPECT_FALSE(X11ServerFillsBackground(window));
    });
}

TEST(X11PagePicture, NoneIsMadeOnAnotherPlatform)
{
    if (X11Connection())
        GTEST_SKIP() << "on the xcb platform";
    SwappedWindow window(QSize(300, 200));
    window.SwapTo(QSize(640, 480), 12);
    EXPECT_FALSE(window.pictureMade);
}

} // namespace
