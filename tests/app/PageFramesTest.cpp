#include "app/cardwindow/KorvanelCardWidget.h"
#include "app/mainwindow/PagePictureStandIn.h"
#include "tests/app/CardWindowTestSupport.h"
#include "tests/app/CutTexts.h"
#include "tests/app/DifferingPixels.h"
#include "tests/app/FullContentCard.h"
#include "tests/app/MainWindowTestSupport.h"
#include "tests/app/ModalDriver.h"
#include "tests/support/RecordingByteLink.h"

#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <algorithm>
#include <boost/make_shared.hpp>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The status page's form size, widened by the window's layout when its texts need more.
const QSize StatusFormSize(458, 400);

// A picture of a page is the page's own pixels.
constexpr int MostDifferingPixels = 0;

std::string SizeText(const QSize& size)
{
    return std::to_string(size.width()) + " x " + std::to_string(size.height());
}

// What one painted frame of the main window showed.
struct PaintedFrame {
    QSize windowSize;
    QPointer<QWidget> page;
    // Which of the pages shown while recording, a deleted one too.
    int pageNumber = 0;
    bool isCardPage = false;
    bool hasPage = false;
    QString statusText;
    // A picture of the page painted over it, not the page itself; by the X server as it applied
    // the window's size.
    bool picture = false;
    bool serverPicture = false;
    // The picture, what the page painted at its size once the picture went, and where the page
    // painted itself while the picture stood, as the page changed under it.
    const QObject* standIn = nullptr;
    QImage pictureImage;
    QImage pageImage;
    QRegion repaintedUnder;
    // Widgets painted in it.
    int widgetsPainted = 0;
    // What was left to do after the window took its size, before the frame: widgets of its page
    // resized, the window's updates turned on (a walk through every widget of the page).
    std::vector<std::string> leftAfterResize;
    // What is not whole in it, empty when the page shows whole at a size it may have.
    std::vector<std::string> faults;
};

std::string Describe(const PaintedFrame& frame)
{
    std::ostringstream out;
    out << (frame.serverPicture ? "the X server's picture of the "
                : frame.picture ? "picture of the "
                                : "")
        << (frame.isCardPage    ? "card page"
                : frame.hasPage ? "status page"
                                : "no page");
    if (!frame.isCardPage)
        out << " \"" << frame.statusText.toStdString() << "\"";
    out << " at " << SizeText(frame.windowSize);
    for (const std::string& fault : frame.faults)
        out << "\n    " << fault;
    return out.str();
}

// A widget the layout shows once its parent shows: not hidden by anyone.
bool MeantToShow(const QWidget* widget)
{
    return !(widget->testAttribute(Qt::WA_WState_ExplicitShowHide) && widget->testAttribute(Qt::WA_WState_Hidden));
}

// Each frame the window paints, judged as it is painted: a frame begins with the window's first
// widget paint after an update request, an expose or a change of size or page.
class PageFrameRecorder : public QObject {
public:
    explicit PageFrameRecorder(KorvanelDiagnostics& window)
        : startSize(window.size()),
          m_window(window),
          m_lastPage(window.centralWidget()),
          m_windowSystemSize(window.size())
    {
        qApp->installEventFilter(this);
    }
    ~PageFrameRecorder() override { qApp->removeEventFilter(this); }
    PageFrameRecorder(const PageFrameRecorder&) = delete;
    PageFrameRecorder& operator=(const PageFrameRecorder&) = delete;

    std::vector<PaintedFrame> frames;
    // The size of the page shown when the recording began, the page numbered 0.
    QSize startSize;
    // Minimum sizes the window manager was told above the size the window had there.
    std::vector<std::string> minimumsAboveTheSize;

    bool PaintedCardPage(const QWidget* page) const
    {
        for (const PaintedFrame& frame : frames)
            if (frame.isCardPage && !frame.picture && frame.page == page)
                return true;
        return false;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        // The window system tells the window's handle the size it has given the window.
        if (type == QEvent::Resize && watched == m_window.windowHandle()) {
            m_windowSystemSize = static_cast<QResizeEvent*>(event)->size();
            RecordServerPicture();
        }
        CheckMinimumTold();
        // The window's repaint manager asks the window widget for its update, the window system its window.
        if ((type == QEvent::UpdateRequest && watched == &m_window) ||
            ((type == QEvent::UpdateRequest || type == QEvent::Expose) && watched == m_window.windowHandle()))
            m_frameOpen = false;
        else if (type == QEvent::Resize && watched == &m_window) {
            m_resizes.push_back(m_window.size());
            m_leftAfterResize.clear();
            if (!m_window.updatesEnabled() && !ServerPicture())
                m_leftAfterResize.push_back("turning the window's updates on");
        } else if (type == QEvent::Resize && watched->isWidgetType() && !m_resizes.empty()) {
            auto* widget = static_cast<QWidget*>(watched);
            const QWidget* page = m_window.centralWidget();
            if (page && (widget == page || page->isAncestorOf(widget)))
                m_leftAfterResize.push_back("laying out " + widget->objectName().toStdString() + " (" +
                                            widget->metaObject()->className() + ")");
        } else if (type == QEvent::Paint && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget->window() == &m_window && PaintsOnScreen(widget)) {
                if (!m_frameOpen || Changed())
                    Record();
                ++frames.back().widgetsPainted;
                RepaintedUnderPicture(widget, static_cast<QPaintEvent*>(event)->region());
            }
        } else if (type == QEvent::Hide && qobject_cast<PagePictureStandIn*>(watched))
            PictureGone(static_cast<PagePictureStandIn*>(watched));
        return false;
    }

private:
    // The window manager would resize the window to a minimum above its size before it applies
    // the size the program asked for. The widget tells its window's handle without an event: it
    // is seen by the next event anything gets.
    void CheckMinimumTold()
    {
        const QWindow* handle = m_window.windowHandle();
        if (!handle)
            return;
        const QSize minimum = handle->minimumSize();
        const QSize size = m_windowSystemSize;
        if (minimum.width() <= size.width() && minimum.height() <= size.height())
            return;
        const std::string told = "the window manager was told a minimum of " + SizeText(minimum) +
            " while the window had " + SizeText(size) + " there";
        if (minimumsAboveTheSize.empty() || minimumsAboveTheSize.back() != told)
            minimumsAboveTheSize.push_back(told);
    }

    // What the page paints at the picture's size, from the moment the picture goes.
    void PictureGone(const PagePictureStandIn* standIn)
    {
        if (!m_window.updatesEnabled() || m_window.size() != standIn->Picture().deviceIndependentSize().toSize())
            return;
        const QImage page = m_window.grab().toImage();
        for (PaintedFrame& frame : frames)
            if (frame.standIn == standIn) {
                frame.pageImage = page;
                frame.repaintedUnder = m_repaintedUnder[standIn];
                // A status text the poll sets while the window waits for its size shows with
                // the page's own paint.
                const QLabel* status = StatusLabel(m_window);
                if (frame.serverPicture && status)
                    frame.repaintedUnder += QRect(status->mapTo(&m_window, QPoint()), status->size());
            }
        m_repaintedUnder.erase(standIn);
        m_picturesPainted.erase(standIn);
    }

    // Once a picture is on screen, what the page paints newer than it.
    void RepaintedUnderPicture(const QWidget* widget, const QRegion& region)
    {
        if (const auto* standIn = qobject_cast<const PagePictureStandIn*>(widget)) {
            m_picturesPainted.insert(standIn);
            return;
        }
        for (const PagePictureStandIn* standIn : m_window.findChildren<PagePictureStandIn*>()) {
            if (standIn->isVisible() && m_picturesPainted.count(standIn))
                m_repaintedUnder[standIn] += region.translated(widget->mapTo(&m_window, QPoint()));
        }
    }

    // A picture the X server shows itself as it applies the window's size, once painted ahead.
    const PagePictureStandIn* ServerPicture() const
    {
        for (const PagePictureStandIn* standIn : m_window.findChildren<PagePictureStandIn*>())
            if (standIn->isVisible() && standIn->ServerShowsPicture())
                return standIn;
        return nullptr;
    }

    // The server shows the picture in the window at its new size: a frame.
    void RecordServerPicture()
    {
        const PagePictureStandIn* standIn = ServerPicture();
        if (!standIn || m_windowSystemSize != m_window.size() ||
            m_window.size() != standIn->Picture().deviceIndependentSize().toSize())
            return;
        Record();
        frames.back().serverPicture = true;
        frames.back().widgetsPainted = 1;
        m_frameOpen = false;
    }

    // A paint put on screen before the window system has the window's size shows at the old one,
    // cut or beside the old page; where the X server shows the picture, nothing need be.
    void CheckPaintedAtTheWindowSystemsSize(PaintedFrame& frame) const
    {
        if (m_windowSystemSize != m_window.size() && ServerPicture())
            frame.faults.push_back("painted while the window system had " + SizeText(m_windowSystemSize));
    }

    bool Changed() const
    {
        const PaintedFrame& last = frames.back();
        return last.windowSize != m_window.size() || last.page != m_window.centralWidget();
    }

    bool DialogOpen() const
    {
        for (const QWidget* child : m_window.findChildren<QWidget*>())
            if (child->isWindow() && child->isVisible())
                return true;
        return false;
    }

    void Record()
    {
        m_frameOpen = true;
        PaintedFrame frame;
        frame.windowSize = m_window.size();
        QWidget* page = m_window.centralWidget();
        frame.page = page;
        if (page != m_lastPage) {
            m_lastPage = page;
            ++m_pageNumber;
        }
        frame.pageNumber = m_pageNumber;
        frame.hasPage = page != nullptr;
        frame.isCardPage = qobject_cast<KorvanelCardWidget*>(page) != nullptr;
        if (QLabel* status = StatusLabel(m_window))
            frame.statusText = status->text();
        if (!page || !page->isVisible())
            frame.faults.push_back("no page shows");
        else {
            if (page->geometry() != m_window.rect())
                frame.faults.push_back("the page covers " + SizeText(page->size()) + " of the window");
            for (QWidget* child : page->findChildren<QWidget*>()) {
                if (!child->isWindow() && child->parentWidget()->isVisible() && MeantToShow(child) &&
                    !child->isVisible())
                    frame.faults.push_back("not shown yet: " + child->objectName().toStdString() + " (" +
                                           child->metaObject()->className() + ")");
            }
        }
        // Each size the window takes shows what it last painted until it paints again.
        if (m_resizes.size() > 1) {
            std::string sizes;
            for (const QSize& size : m_resizes)
                sizes += " " + SizeText(size);
            frame.faults.push_back("the last frame showed at" + sizes);
        }
        m_resizes.clear();
        frame.leftAfterResize.swap(m_leftAfterResize);
        CheckPaintedAtTheWindowSystemsSize(frame);
        if (m_window.size() != m_window.size().expandedTo(m_window.minimumSizeHint()))
            frame.faults.push_back("smaller than the page's minimum " + SizeText(m_window.minimumSizeHint()));
        if (!frame.isCardPage && page) {
            const QSize statusSize = StatusFormSize.expandedTo(m_window.minimumSizeHint());
            if (m_window.size() != statusSize)
                frame.faults.push_back("the status page's size is " + SizeText(statusSize));
        }
        for (const PagePictureStandIn* standIn : m_window.findChildren<PagePictureStandIn*>()) {
            if (standIn->isVisible()) {
                frame.picture = true;
                frame.standIn = standIn;
                frame.pictureImage = standIn->Picture().toImage();
            }
        }
        // The checker would look into a dialog open over the window too: that one has its own tests.
        // Under a picture of it the page's texts are hidden: its own frame that follows is checked.
        if (!frame.picture && !DialogOpen()) {
            for (const std::string& cut : CutTexts(&m_window))
                frame.faults.push_back(cut);
        }
        frames.push_back(frame);
    }

    KorvanelDiagnostics& m_window;
    bool m_frameOpen = false;
    QPointer<QWidget> m_lastPage;
    int m_pageNumber = 0;
    // The window's size as the window system last told it.
    QSize m_windowSystemSize;
    // The window's sizes since its last frame.
    std::vector<QSize> m_resizes;
    // Work done since the window's last resize.
    std::vector<std::string> m_leftAfterResize;
    std::set<const QObject*> m_picturesPainted;
    std::map<const QObject*, QRegion> m_repaintedUnder;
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
        ASSERT_FALSE(recorder.frames.empty());
        std::ostringstream all;
        bool whole = true;
        for (size_t i = 0; i < recorder.frames.size(); ++i) {
            const PaintedFrame& frame = recorder.frames[i];
            all << "\n  " << Describe(frame);
            whole = whole && frame.faults.empty();
            // The window manager gives the window its new size before the window paints at it:
            // the first frame of a new page at a new size must cost a moment, the page made ready before.
            const int pageBefore = i > 0 ? recorder.frames[i - 1].pageNumber : 0;
            const QSize sizeBefore = i > 0 ? recorder.frames[i - 1].windowSize : recorder.startSize;
            if (frame.hasPage && frame.pageNumber != pageBefore && frame.windowSize != sizeBefore) {
                if (frame.widgetsPainted != 1) {
                    whole = false;
                    all << "\n    painted " << frame.widgetsPainted << " widgets, where a picture of the page would do";
                }
                for (const std::string& late : frame.leftAfterResize) {
                    whole = false;
                    all << "\n    left until after the window took its size: " << late;
                }
            }
            if (frame.picture) {
                const bool pageFollows =
                    std::any_of(recorder.frames.begin() + i + 1, recorder.frames.end(), [&](const PaintedFrame& later) {
                        return !later.picture && later.page == frame.page && later.windowSize == frame.windowSize;
                    });
                if (!pageFollows) {
                    whole = false;
                    all << "\n    the page never paints itself at this size";
                } else if (frame.pageImage.isNull()) {
                    whole = false;
                    all << "\n    the page was not seen at this size when the picture went";
                } else if (const int differing =
                               DifferingPixels(frame.pictureImage, frame.pageImage, frame.repaintedUnder);
                           differing > MostDifferingPixels) {
                    whole = false;
                    all << "\n    the picture differs from the page in " << differing
                        << " pixels the page has not painted since";
                }
            }
            if (!frame.isCardPage) {
                // A status page keeps one size through its texts, "card found" after "waiting for card".
                QSize first = frame.pageNumber == 0 ? recorder.startSize : frame.windowSize;
                for (size_t j = 0; j < i && frame.pageNumber > 0; ++j) {
                    if (recorder.frames[j].pageNumber == frame.pageNumber) {
                        first = recorder.frames[j].windowSize;
                        break;
                    }
                }
                if (frame.hasPage && frame.windowSize != first) {
                    whole = false;
                    all << "\n    the status page showed at " << SizeText(first) << " before";
                }
                continue;
            }
            const QSize given = frame.page == window.centralWidget() ? window.size() : FirstSize(recorder, frame.page);
            if (frame.windowSize != given) {
                whole = false;
                all << "\n    the card page's size is " << SizeText(given);
            }
        }
        for (const std::string& told : recorder.minimumsAboveTheSize) {
            whole = false;
            all << "\n  " << told;
        }
        EXPECT_TRUE(whole) << "frames painted:" << all.str();
        std::string key = "frames_" + m_change;
        std::replace(key.begin(), key.end(), ' ', '_');
        RecordProperty(key, all.str());
    }

    static QSize FirstSize(const PageFrameRecorder& recorder, const QWidget* page)
    {
        for (const PaintedFrame& frame : recorder.frames)
            if (frame.page == page)
                return frame.windowSize;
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
