#include "app/pageswap/PageSwap.h"

#include "app/widgets/PendingLayouts.h"
#include "tests/app/support/CutTexts.h"
#include "tests/app/support/SizeText.h"
#include "tests/app/support/WindowPaintRecorder.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QMainWindow>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// A shown window on a page of one text, the page a swap replaces.
class SwappedWindow : public QMainWindow {
public:
    SwappedWindow()
    {
        setCentralWidget(new QLabel(QStringLiteral("Waiting for an available serial port...")));
        resize(400, 300);
        show();
        if (!QTest::qWaitForWindowExposed(this))
            ADD_FAILURE() << "window not exposed";
        SettleLayouts();
    }

    // A page whose rows are wider than the window was: a scroll area that needs no bar once the
    // window has its new size.
    QScrollArea* NewWidePage()
    {
        auto* area = new QScrollArea;
        area->setObjectName(QStringLiteral("rowsArea"));
        area->setWidgetResizable(true);
        auto* rows = new QWidget;
        auto* layout = new QVBoxLayout(rows);
        for (int row = 0; row < 3; ++row) {
            auto* text = new QLabel(QStringLiteral("A row of the new page, wider than the old window"));
            text->setMinimumWidth(640);
            layout->addWidget(text);
        }
        area->setWidget(rows);
        setCentralWidget(area);
        area->show();
        return area;
    }

    // The wide page, laid out and given its size through `swap`.
    void SwapToWidePage(PageSwap& swap)
    {
        NewWidePage();
        PendingLayouts::Run(this);
        swap.Resize(minimumSizeHint().expandedTo(QSize(720, 300)));
    }
};

// Swallows the window system's resizes of a window, as a window manager that never answers.
class NoAnswer : public QObject {
public:
    explicit NoAnswer(QWindow* handle) : m_handle(handle) { handle->installEventFilter(this); }
    ~NoAnswer() override { m_handle->removeEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::Resize; }

private:
    QWindow* m_handle;
};

std::string AllFrames(const WindowPaintRecorder& recorder)
{
    std::string all;
    for (const WindowPaintRecorder::Frame& frame : recorder.Frames())
        all += "\n  " + Describe(frame);
    return all;
}

// A scroll area shows or hides its bars in a queued call once its range changes: laid out at the
// old size first, the new page would keep a horizontal bar it no longer needs for a frame.
TEST(PageSwap, TheNewPageIsPaintedOnceAtItsSizeWithTheBarsItNeeds)
{
    SwappedWindow window;
    const WindowPaintRecorder recorder(&window);
    QScrollArea* page = nullptr;
    {
        PageSwap swap(&window);
        ASSERT_TRUE(swap.Holds());
        page = window.NewWidePage();
        // The form's own resize never reaches the window system.
        window.resize(200, 200);
        PendingLayouts::Run(&window);
        const QSize size = window.minimumSizeHint().expandedTo(QSize(720, 300));
        swap.Resize(size);
    }
    EXPECT_TRUE(recorder.Frames().empty()) << "painted before the event loop ran:" << AllFrames(recorder);
    SettleLayouts();
    ASSERT_FALSE(recorder.Frames().empty());
    EXPECT_EQ(recorder.GivenSizes().size(), 1u) << AllFrames(recorder);
    for (const WindowPaintRecorder::Frame& frame : recorder.Frames()) {
        SCOPED_TRACE(Describe(frame));
        EXPECT_EQ(frame.page, page);
        EXPECT_TRUE(WindowPaintRecorder::Whole(frame));
    }
    EXPECT_FALSE(page->horizontalScrollBar()->isVisible());
}

// The window system is never waited for: a window manager that never answers a resize leaves
// the window painting, a text set just after the swap too.
TEST(PageSwap, TheWindowPaintsWithoutTheWindowSystemsAnswer)
{
    SwappedWindow window;
    const NoAnswer silent(window.windowHandle());
    QLabel* status = nullptr;
    const WindowPaintRecorder recorder(
        &window, [&status]() { return status && status->text() == QLatin1String("Using COM1, waiting for card..."); });
    {
        PageSwap swap(&window);
        status = new QLabel(QStringLiteral("Refreshing..."));
        window.setCentralWidget(status);
        status->show();
        swap.Resize(QSize(500, 350));
    }
    status->setText(QStringLiteral("Using COM1, waiting for card..."));
    // One turn of the event loop for the queued end, and one for the text.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    ASSERT_FALSE(recorder.Frames().empty());
    EXPECT_TRUE(recorder.Frames().back().marked) << AllFrames(recorder);
    EXPECT_TRUE(window.updatesEnabled());
}

// A window manager reads the size hints when it hears they changed, which may be after the program
// has changed them again: a minimum larger than the old size, told before the window system has
// the new one, would have it grow the old page to that minimum first. The page's minimum comes
// once the window system has reported the size.
TEST(PageSwap, TheNewPagesMinimumIsToldOnceTheWindowSystemHasTheSize)
{
    SwappedWindow window;
    const QSize before = window.size();
    QSize size;
    {
        PageSwap swap(&window);
        auto* page = new QLabel(QStringLiteral("A page wider than the old window"));
        page->setMinimumWidth(640);
        window.setCentralWidget(page);
        page->show();
        PendingLayouts::Run(&window);
        size = window.minimumSizeHint().expandedTo(QSize(720, 300));
        // A text set last leaves the window's layout to run again: the resize runs it.
        page->setText(QStringLiteral("A page wider than the old window, its text set last"));
        swap.Resize(size);
        const QSize told = window.windowHandle()->minimumSize();
        EXPECT_EQ(told, told.boundedTo(before)) << SizeText(told) << " told while the window had " << SizeText(before);
    }
    ASSERT_TRUE(QTest::qWaitFor([&window, size]() { return window.windowHandle()->size() == size; }));
    SettleLayouts();
    EXPECT_EQ(window.minimumSize(), window.layout()->totalMinimumSize());
    EXPECT_GE(window.minimumWidth(), 640);
}

// Held, the window keeps its size against the form's resize and the new page's minimum, and stays
// one the user could resize both ways: one it cannot resize one way a window manager decorates
// otherwise (mutter drops its resize borders, marco its top one, and each draws the frame again,
// at the swap and once the size is free), and a compositor shows those frames.
TEST(PageSwap, TheHeldWindowKeepsItsSizeAndStaysResizableToTheWindowManager)
{
    SwappedWindow window;
    const QSize before = window.size();
    const QWindow* handle = window.windowHandle();
    const auto resizableBothWays = [handle]() {
        return handle->minimumWidth() < handle->maximumWidth() && handle->minimumHeight() < handle->maximumHeight();
    };
    const auto hints = [handle]() {
        return SizeText(handle->minimumSize()) + " to " + SizeText(handle->maximumSize());
    };
    PageSwap swap(&window);
    EXPECT_TRUE(resizableBothWays()) << hints();
    // The status form is smaller than any card window.
    window.resize(before / 2);
    window.NewWidePage();
    PendingLayouts::Run(&window);
    EXPECT_EQ(SizeText(window.size()), SizeText(before));
    EXPECT_TRUE(resizableBothWays()) << hints();
    // A larger form, as after a card window made short: no more than a pixel of it reaches the
    // window manager.
    window.resize(before * 2);
    EXPECT_EQ(SizeText(window.size()), SizeText(window.size().boundedTo(before + QSize(1, 1))));
}

// A swap made inside another leaves the window to the outer one: nothing is painted until the
// outer one ends, and the window takes its size once.
TEST(PageSwap, ASwapInsideAnotherLeavesTheWindowToIt)
{
    SwappedWindow window;
    const WindowPaintRecorder recorder(&window);
    {
        PageSwap outer(&window);
        {
            PageSwap inner(&window);
            EXPECT_TRUE(inner.Holds());
            window.SwapToWidePage(inner);
        }
        SettleLayouts();
        EXPECT_FALSE(window.updatesEnabled());
        EXPECT_TRUE(recorder.Frames().empty()) << AllFrames(recorder);
    }
    SettleLayouts();
    ASSERT_FALSE(recorder.Frames().empty());
    EXPECT_EQ(recorder.GivenSizes().size(), 1u) << AllFrames(recorder);
    for (const WindowPaintRecorder::Frame& frame : recorder.Frames())
        EXPECT_TRUE(WindowPaintRecorder::Whole(frame)) << Describe(frame);
}

// A swap begun before the one before it has painted takes the window over, still unpainted.
TEST(PageSwap, ASwapBegunBeforeTheLastOneHasPaintedTakesItOver)
{
    SwappedWindow window;
    const WindowPaintRecorder recorder(&window);
    {
        PageSwap first(&window);
        window.setCentralWidget(new QLabel(QStringLiteral("Refreshing...")));
        first.Resize(QSize(420, 320));
    }
    {
        PageSwap second(&window);
        EXPECT_TRUE(second.Holds());
        window.SwapToWidePage(second);
    }
    SettleLayouts();
    ASSERT_FALSE(recorder.Frames().empty());
    // Each swap resized the window once; the first one's page was never painted.
    EXPECT_EQ(recorder.GivenSizes().size(), 2u) << AllFrames(recorder);
    ASSERT_FALSE(recorder.ReportedSizes().empty());
    for (const WindowPaintRecorder::Frame& frame : recorder.Frames()) {
        SCOPED_TRACE(Describe(frame));
        EXPECT_TRUE(qobject_cast<QScrollArea*>(frame.page.data()));
        EXPECT_EQ(frame.size, recorder.ReportedSizes().back());
        EXPECT_TRUE(frame.cut.empty() && frame.unsettledBars.empty());
    }
}

// A text set just after a swap, before the event loop has painted it, is painted once where the
// page's layout puts it for that text, never in the old text's place.
TEST(PageSwap, ATextSetJustAfterASwapIsPaintedWhereItsLayoutPutsIt)
{
    SwappedWindow window;
    const WindowPaintRecorder recorder(&window);
    QLabel* status = nullptr;
    {
        PageSwap swap(&window);
        auto* page = new QWidget;
        status = new QLabel(QStringLiteral("Refreshing..."));
        (new QVBoxLayout(page))->addWidget(status, 0, Qt::AlignCenter);
        window.setCentralWidget(page);
        page->show();
        swap.Resize(QSize(500, 350));
    }
    status->setText(QStringLiteral("Using COM1, waiting for card..."));
    SettleLayouts();
    ASSERT_FALSE(recorder.Frames().empty());
    for (const WindowPaintRecorder::Frame& frame : recorder.Frames())
        EXPECT_TRUE(frame.cut.empty()) << Describe(frame);
}

// A text set just after a swap that takes room from a scroll area below it: the area's layout runs
// after the area's own turn in a pass, and the bar it then needs is shown in the swap's first frame.
TEST(PageSwap, AScrollAreaATextSetJustAfterASwapMadeShorterShowsTheBarItNeeds)
{
    SwappedWindow window;
    const WindowPaintRecorder recorder(&window);
    QLabel* status = nullptr;
    QScrollArea* area = nullptr;
    auto* rows = new QWidget;
    {
        PageSwap swap(&window);
        auto* page = new QWidget;
        auto* layout = new QVBoxLayout(page);
        status = new QLabel(QStringLiteral("Refreshing..."));
        layout->addWidget(status);
        area = new QScrollArea;
        area->setWidgetResizable(true);
        area->setWidget(rows);
        layout->addWidget(area);
        window.setCentralWidget(page);
        page->show();
        swap.Resize(QSize(500, 350));
    }
    // Rows that fit the area until the text takes more lines.
    rows->setMinimumHeight(area->viewport()->height() - 5);
    status->setText(QStringLiteral("Using COM1,\nwaiting\nfor\ncard..."));
    SettleLayouts();
    ASSERT_TRUE(area->verticalScrollBar()->isVisible()) << "the rows fit the area";
    ASSERT_FALSE(recorder.Frames().empty());
    EXPECT_EQ(recorder.Frames().front().unsettledBars, std::vector<std::string>()) << AllFrames(recorder);
}

// A window page with a minimum wider than the window it replaces.
QWidget* NewPageWiderThan(SwappedWindow& window, int oldWidth)
{
    auto* page = new QLabel(QStringLiteral("A page wider than the old window"));
    page->setMinimumWidth(oldWidth + 100);
    window.setCentralWidget(page);
    page->show();
    return page;
}

// The minimum the window system is told while it has not reported the size it was given, and the
// size the window had before: the first must fit in the second.
std::string MinimumToldBeyond(const SwappedWindow& window, const QSize& before)
{
    const QSize told = window.windowHandle()->minimumSize();
    return told == told.boundedTo(before) ? std::string()
                                          : SizeText(told) + " told while the window had " + SizeText(before);
}

constexpr int MostWaitMs = 1000; // for the window system's report of a new size

// A window manager slower than a turn of the event loop still hears of no minimum larger than
// the old size before it has applied the new one; one that never tells is waited for a second.
TEST(PageSwap, TheOldSizeIsTheMostMinimumTillTheWindowSystemReportsTheNewSize)
{
    SwappedWindow window;
    const QSize before = window.size();
    std::optional<NoAnswer> slow;
    {
        PageSwap swap(&window);
        NewPageWiderThan(window, before.width());
        PendingLayouts::Run(&window);
        swap.Resize(window.minimumSizeHint().expandedTo(QSize(720, 300)));
        slow.emplace(window.windowHandle()); // in front of the swap's own watch on the window
    }
    QElapsedTimer waited;
    waited.start();
    QTest::qWait(MostWaitMs / 5);
    if (waited.elapsed() >= MostWaitMs)
        GTEST_SKIP() << "the machine was too slow to see the wait: " << waited.elapsed() << " ms";
    EXPECT_EQ(MinimumToldBeyond(window, before), "") << "after " << waited.elapsed() << " ms";
    EXPECT_TRUE(QTest::qWaitFor([&window]() { return window.minimumWidth() > 400; }, 3 * MostWaitMs))
        << "the new page's minimum never came";
}

// A second swap made while the first still waits for the window system's report keeps its own
// minimum for as long as it waits itself: the first's wait does not end it.
TEST(PageSwap, ASecondSwapKeepsItsMinimumForItsOwnWaitAfterTheFirstsHasEnded)
{
    SwappedWindow window;
    std::optional<NoAnswer> silent;
    QElapsedTimer sinceFirst;
    {
        PageSwap first(&window);
        window.setCentralWidget(new QLabel(QStringLiteral("Refreshing...")));
        first.Resize(QSize(450, 320));
        silent.emplace(window.windowHandle());
    }
    sinceFirst.start();
    QTest::qWait(MostWaitMs / 2);
    const QSize before = window.size();
    {
        PageSwap second(&window);
        silent.reset();
        NewPageWiderThan(window, before.width());
        PendingLayouts::Run(&window);
        second.Resize(window.minimumSizeHint().expandedTo(QSize(720, 300)));
        silent.emplace(window.windowHandle());
    }
    QElapsedTimer sinceSecond;
    sinceSecond.start();
    ASSERT_TRUE(QTest::qWaitFor([&sinceFirst]() { return sinceFirst.elapsed() > MostWaitMs * 5 / 4; }, 2 * MostWaitMs));
    if (sinceSecond.elapsed() >= MostWaitMs)
        GTEST_SKIP() << "the machine was too slow to see the second swap's wait: " << sinceSecond.elapsed() << " ms";
    EXPECT_EQ(MinimumToldBeyond(window, before), "") << "after " << sinceFirst.elapsed() << " ms";
}

} // namespace
