#include "app/cardwindow/KorvanelCardWidget.h"
#include "tests/app/support/CardWindowTestSupport.h"
#include "tests/app/support/CutTexts.h"
#include "tests/app/support/FullContentCard.h"
#include "tests/app/support/MainWindowTestSupport.h"
#include "tests/app/support/ModalDriver.h"
#include "tests/app/support/WindowPaintRecorder.h"
#include "tests/support/RecordingByteLink.h"

#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QFontInfo>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <boost/make_shared.hpp>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The status page's form size, widened by the window's layout when its texts need more.
const QSize StatusFormSize(458, 400);

// A widget the layout shows once its parent shows: not hidden by anyone.
bool MeantToShow(const QWidget* widget)
{
    return !(widget->testAttribute(Qt::WA_WState_ExplicitShowHide) && widget->testAttribute(Qt::WA_WState_Hidden));
}

bool IsCardPage(const WindowPaintRecorder::Frame& frame)
{
    return qobject_cast<const KorvanelCardWidget*>(frame.page.data()) != nullptr;
}

// Each frame the main window paints: one page whole, filling the window, at a size it may have.
class PageFrameRecorder : public WindowPaintRecorder {
public:
    explicit PageFrameRecorder(KorvanelDiagnostics& window)
        : WindowPaintRecorder(&window, {}, [&window](Frame& frame) { CheckPage(window, frame); }),
          startSize(window.size())
    {
    }
    // The size of the page shown when the recording began, the page numbered 0.
    QSize startSize;

    bool PaintedCardPage(const QWidget* page) const
    {
        return std::any_of(Frames().begin(), Frames().end(),
                           [page](const Frame& frame) { return frame.page == page && IsCardPage(frame); });
    }

private:
    static void CheckPage(KorvanelDiagnostics& window, Frame& frame)
    {
        QWidget* page = window.centralWidget();
        if (!page || !page->isVisible()) {
            frame.faults.push_back("no page shows");
            return;
        }
        if (page->geometry() != window.rect())
            frame.faults.push_back("the page covers " + SizeText(page->size()) + " of the window");
        for (QWidget* child : page->findChildren<QWidget*>()) {
            if (!child->isWindow() && child->parentWidget()->isVisible() && MeantToShow(child) && !child->isVisible())
                frame.faults.push_back("not shown yet: " + child->objectName().toStdString() + " (" +
                                       child->metaObject()->className() + ")");
        }
        if (window.size() != window.size().expandedTo(window.minimumSizeHint()))
            frame.faults.push_back("smaller than the page's minimum " + SizeText(window.minimumSizeHint()));
        if (!qobject_cast<KorvanelCardWidget*>(page)) {
            const QSize statusSize = StatusFormSize.expandedTo(window.minimumSizeHint());
            if (window.size() != statusSize)
                frame.faults.push_back("the status page's size is " + SizeText(statusSize));
        }
    }
};

class PageFramesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearSettings();
        RecordProperty("font", QFontInfo(QApplication::font()).pixelSize());
    }

    // Every frame whole, and each card page painted at one size only: the last at the window's
    // size once it has settled.
    void ExpectEveryFrameWhole(const PageFrameRecorder& recorder, KorvanelDiagnostics& window)
    {
        const std::vector<WindowPaintRecorder::Frame>& frames = recorder.Frames();
        ASSERT_FALSE(frames.empty());
        std::ostringstream all;
        bool whole = true;
        for (size_t i = 0; i < frames.size(); ++i) {
            const WindowPaintRecorder::Frame& frame = frames[i];
            all << "\n  " << (IsCardPage(frame) ? "card page " : "status page ") << Describe(frame);
            whole = whole && WindowPaintRecorder::Whole(frame);
            if (!IsCardPage(frame)) {
                // A status page keeps one size through its texts, "card found" after "waiting for card".
                const auto first = std::find_if(frames.begin(), frames.end(), [&](const auto& earlier) {
                    return earlier.pageNumber == frame.pageNumber;
                });
                const QSize firstSize = frame.pageNumber == 0 ? recorder.startSize : first->size;
                if (frame.size != firstSize) {
                    whole = false;
                    all << "\n    the status page showed at " << SizeText(firstSize) << " before";
                }
                continue;
            }
            const QSize given = frame.page == window.centralWidget() ? window.size() : FirstSize(recorder, frame.page);
            if (frame.size != given) {
                whole = false;
                all << "\n    the card page's size is " << SizeText(given);
            }
        }
        EXPECT_TRUE(whole) << "frames painted:" << all.str();
        std::string key = "frames_" + m_change;
        std::replace(key.begin(), key.end(), ' ', '_');
        RecordProperty(key, all.str());
    }

    static QSize FirstSize(const PageFrameRecorder& recorder, const QWidget* page)
    {
        for (const WindowPaintRecorder::Frame& frame : recorder.Frames())
            if (frame.page == page)
                return frame.size;
        return QSize();
    }

    // Waits for a card page other than `old` to be painted, then for the window to settle.
    static bool WaitForNewCardPainted(KorvanelDiagnostics& window, const PageFrameRecorder& recorder,
                                      const QPointer<KorvanelCardWidget>& old)
    {
        const bool painted = WaitFor(
            [&]() {
                KorvanelCardWidget* card = CardWindow(window);
                return old.isNull() && card && recorder.PaintedCardPage(card);
            },
            30000);
        SettleLayouts();
        return painted;
    }

    // The window shown on its status page, its "Simulate card" installing `card`.
    void Show(TestMainWindow& window, boost::shared_ptr<ICommsInterface> card)
    {
        window.SetSimulatedCardFactory([card]() { return card; });
        ShowAndActivate(window);
        SettleLayouts();
    }

    static void ClickSimulate(KorvanelDiagnostics& window)
    {
        auto* button = window.centralWidget()->findChild<QPushButton*>(QStringLiteral("simulateInputCardButton"));
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Shows the first card and records its frames from the status page on.
    void ShowFirstCard(TestMainWindow& window)
    {
        PageFrameRecorder recorder(window);
        ClickSimulate(window);
        ASSERT_TRUE(WaitForNewCardPainted(window, recorder, nullptr));
        SCOPED_TRACE("first card");
        m_change = "first card";
        ExpectEveryFrameWhole(recorder, window);
    }

    // Records the frames from the shown card page to the next one, `change` starting it.
    void ExpectWholeFramesThrough(TestMainWindow& window, const char* name, const std::function<void()>& change)
    {
        SCOPED_TRACE(name);
        m_change = name;
        QPointer<KorvanelCardWidget> old = CardWindow(window);
        ASSERT_FALSE(old.isNull());
        PageFrameRecorder recorder(window);
        change();
        ASSERT_TRUE(WaitForNewCardPainted(window, recorder, old));
        ExpectEveryFrameWhole(recorder, window);
    }

    FakeSerialTree tree;
    std::string m_change;
};

// A card filled as users fill it, behind a link that can swallow every request.
struct SilenceableCard {
    SilenceableCard() : card(FullContentCard::Make(4)), link(*card) {}
    boost::shared_ptr<ConfigMemoryCard> card;
    RecordingByteLink link;
};

boost::shared_ptr<ICommsInterface> LinkTo(const boost::shared_ptr<SilenceableCard>& card)
{
    return boost::shared_ptr<ICommsInterface>(card, &card->link);
}

TEST_F(PageFramesTest, F5AndALostCardPaintOnlyWholePages)
{
    auto card = boost::make_shared<SilenceableCard>();
    TestMainWindow window(tree.Roots());
    Show(window, LinkTo(card));
    ShowFirstCard(window);
    ExpectWholeFramesThrough(window, "F5", [&]() { TypeKey(window, Qt::Key_F5); });
    ExpectWholeFramesThrough(window, "lost and found again", [&]() {
        card->link.SwallowAll();
        ASSERT_TRUE(WaitFor([&]() { return CardWindow(window) == nullptr; }, 20000));
        card->link.SwallowNone();
    });
}

// A card silent for a moment while each tab shows: the card page gives way to the status page at
// the status page's size, and comes back at its own.
TEST_F(PageFramesTest, AShortSilenceOnEachTabPaintsOnlyWholePages)
{
    auto card = boost::make_shared<SilenceableCard>();
    TestMainWindow window(tree.Roots());
    Show(window, LinkTo(card));
    ShowFirstCard(window);
    for (const char* tab : {"I/O", "Control Setup"}) {
        auto* tabs = Child<QTabWidget>(CardWindow(window), "tabWidget");
        ASSERT_NE(tabs, nullptr);
        for (int index = 0; index < tabs->count(); ++index)
            if (tabs->tabText(index) == QLatin1String(tab))
                tabs->setCurrentIndex(index);
        ASSERT_EQ(tabs->tabText(tabs->currentIndex()), QLatin1String(tab));
        SettleLayouts();
        ExpectWholeFramesThrough(window, tab, [&]() {
            card->link.SwallowAll();
            ASSERT_TRUE(WaitFor([&]() { return CardWindow(window) == nullptr; }, 20000));
            card->link.SwallowNone();
        });
    }
}

TEST_F(PageFramesTest, AStoredSizeIsPaintedOnly)
{
    StoreSetting(QStringLiteral("MainWindow"), QStringLiteral("size"), QSize(600, 500));
    TestMainWindow window(tree.Roots());
    Show(window, FullContentCard::Make(4));
    ShowFirstCard(window);
    ExpectWholeFramesThrough(window, "F5", [&]() { TypeKey(window, Qt::Key_F5); });
}

// The load ends with the refresh F5 makes.
TEST_F(PageFramesTest, AConfigurationFromAFilePaintsOnlyWholePages)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("card.dat"));
    const boost::shared_ptr<ConfigMemoryCard> card = FullContentCard::Make(4);
    card->SetConfigReplies({0x11, 0x22, 0x33, 0x44}, {{0x55, 0x66}});
    TestMainWindow window(tree.Roots());
    Show(window, card);
    ShowFirstCard(window);
    auto* menuButton = Child<QPushButton>(CardWindow(window), "menuButton");
    ASSERT_TRUE(menuButton && menuButton->menu());
    const auto chooseFile = [&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->selectFile(path);
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    };
    ASSERT_TRUE(DriveModals({chooseFile}, [&]() { menuButton->menu()->actions()[0]->trigger(); }));
    ExpectWholeFramesThrough(window, "set from file", [&]() {
        EXPECT_TRUE(DriveModals({chooseFile, [](QWidget* modal) { ModalDriver::Press(modal, QMessageBox::Yes); },
                                 [](QWidget* modal) { ModalDriver::Press(modal, QMessageBox::Ok); }},
                                [&]() { menuButton->menu()->actions()[1]->trigger(); }));
    });
}

} // namespace
