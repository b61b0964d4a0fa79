#include "app/cardwindow/KorvanelCardWidget.h"
#include "app/cardwindow/details/CardDetailsBaseWidget.h"
#include "app/cardwindow/details/OutputCardDetailsWidget.h"
#include "app/widgets/ClickableLabel.h"
#include "card/KorvanelCardType.h"
#include "card/KorvanelRegisterMap.h"
#include "tests/app/support/CardWindowTestSupport.h"
#include "tests/app/support/CutTexts.h"
#include "tests/app/support/FullContentCard.h"
#include "tests/app/support/MainWindowTestSupport.h"
#include "tests/app/support/ModalDriver.h"
#include "tests/app/support/ScopedApplicationFont.h"
#include "tests/app/support/SizeText.h"
#include "tests/app/support/WindowPaintRecorder.h"
#include "tests/support/ShotsFolder.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFont>
#include <QFontInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWindow>
#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace {

class CardWindowSizeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearSettings();
        BEXOCardSimulator::ResetNotesMemory();
        RecordProperty("font", QFontInfo(QApplication::font()).pixelSize());
    }
    void TearDown() override { BEXOCardSimulator::ResetNotesMemory(); }

    // Shows the window, installs the card and waits for its card window, laid out.
    KorvanelCardWidget* ShowCard(TestMainWindow& window, boost::shared_ptr<ICommsInterface> card)
    {
        window.SetSimulatedCardFactory([card]() { return card; });
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            ADD_FAILURE() << "window not exposed";
        auto* button = window.centralWidget()->findChild<QPushButton*>(QStringLiteral("simulateInputCardButton"));
        if (!button)
            return nullptr;
        QTest::mouseClick(button, Qt::LeftButton);
        if (!WaitForCardWindow(window))
            return nullptr;
        SettleLayouts();
        return CardWindow(window);
    }

    FakeSerialTree tree;
};

// Resizes the window as the window system does for a user dragging its frame: through its
// platform window, then lets the layouts settle.
void ResizeAsTheUser(QWidget& window, const QSize& size)
{
    ASSERT_NE(window.windowHandle(), nullptr);
    window.windowHandle()->resize(size);
    SettleLayouts();
    ASSERT_EQ(SizeText(window.size()), SizeText(size));
}

// The scroll area that holds the card's rows.
QScrollArea* DetailsArea(KorvanelCardWidget& card)
{
    for (QScrollArea* area : card.findChildren<QScrollArea*>()) {
        if (qobject_cast<CardDetailsBaseWidget*>(area->widget()) && area->isVisible())
            return area;
    }
    ADD_FAILURE() << "no details area shown";
    return nullptr;
}

bool Scrolls(KorvanelCardWidget& card)
{
    QScrollArea* area = DetailsArea(card);
    return area && area->horizontalScrollBar()->isVisible();
}

std::string Describe(const QLabel& label)
{
    return label.objectName().toStdString() + " \"" + label.text().left(60).toStdString() + "\"";
}

// What a user cannot read in the card window: any text cut as in every window, and in the card
// window also a label that lies beyond the widget holding it or beyond the viewport with no
// horizontal scroll bar to reach it, and a scroll bar that does not reach the rows' end.
std::vector<std::string> CutTexts(KorvanelCardWidget& card, TextExtent extent = TextExtent::WidthAndHeight)
{
    std::vector<std::string> cut = CutTexts(static_cast<const QWidget*>(&card), extent);
    QScrollArea* area = DetailsArea(card);
    if (!area)
        return {"no details area"};
    QWidget* details = area->widget();
    QScrollBar* bar = area->horizontalScrollBar();
    const bool scrolls = bar->isVisible();
    if (scrolls && bar->maximum() < details->width() - area->viewport()->width())
        cut.push_back("the scroll bar does not reach the rows' right end");
    int checked = 0;
    for (QLabel* label : card.findChildren<QLabel*>()) {
        // A dialog the card window opens is a window of its own.
        if (!label->isVisibleTo(&card) || label->wordWrap() || label->window() != card.window())
            continue;
        ++checked;
        for (QWidget* widget = label; widget != details && widget != &card; widget = widget->parentWidget()) {
            const QWidget* holder = widget->parentWidget();
            if (!QRect(QPoint(0, 0), holder->size()).contains(widget->geometry()))
                cut.push_back(Describe(*label) + ": " + widget->objectName().toStdString() + " lies beyond " +
                              holder->objectName().toStdString());
        }
        if (details->isAncestorOf(label) && !scrolls) {
            const QRect inViewport(label->mapTo(area->viewport(), QPoint(0, 0)), label->size());
            if (inViewport.left() < 0 || inViewport.right() > area->viewport()->rect().right())
                cut.push_back(Describe(*label) + " lies beyond the viewport with no scroll bar");
        }
    }
    if (checked == 0)
        cut.push_back("no label shown");
    return cut;
}

void ExpectWhole(KorvanelCardWidget& card, const std::string& when, TextExtent extent = TextExtent::WidthAndHeight)
{
    const std::vector<std::string> cut = CutTexts(card, extent);
    std::string list;
    for (std::size_t i = 0; i < cut.size() && i < 12; ++i)
        list += "\n  " + cut[i];
    EXPECT_TRUE(cut.empty()) << when << ": " << cut.size() << " cut" << list;
}

void ShowAllItems(KorvanelCardWidget& card)
{
    for (QLabel* link : card.findChildren<QLabel*>(QStringLiteral("showAllItemsLink")))
        emit link->linkActivated(QString());
    SettleLayouts();
}

// The first point's row.
QWidget* FirstRow(KorvanelCardWidget& card)
{
    QWidget* row = card.findChild<QWidget*>(QStringLiteral("IoPointWidget"));
    EXPECT_NE(row, nullptr);
    return row;
}

// Follows the first row's show-all link, as the user does.
void ShowAllItemsOfFirstRow(KorvanelCardWidget& card)
{
    QWidget* row = FirstRow(card);
    ASSERT_NE(row, nullptr);
    auto* link = row->findChild<QLabel*>(QStringLiteral("showAllItemsLink"));
    ASSERT_NE(link, nullptr);
    emit link->linkActivated(QString());
    SettleLayouts();
}

// Picks the profile for the first row in its choice dialog, as the user does.
void SwitchFirstRowTo(KorvanelCardWidget& card, const QString& profile)
{
    QWidget* row = FirstRow(card);
    ASSERT_NE(row, nullptr);
    auto* field = row->findChild<ClickableLabel*>(QStringLiteral("scalingLabel"));
    ASSERT_NE(field, nullptr);
    bool offered = false;
    ModalDriver driver({[&](QWidget* modal) {
        for (QRadioButton* button : modal->findChildren<QRadioButton*>()) {
            if (button->text() == profile) {
                button->setChecked(true);
                offered = true;
            }
        }
        ModalDriver::Press(modal, QDialogButtonBox::Ok);
    }});
    QTest::mouseClick(field, Qt::LeftButton);
    ASSERT_TRUE(driver.AllStepsRan());
    ASSERT_TRUE(offered) << profile.toStdString();
    SettleLayouts();
    EXPECT_EQ(field->text(), profile);
}

// The window's size and whether the title was whole when the card window was first painted.
class FirstPaint {
public:
    explicit FirstPaint(QWidget& window) : m_frames(&window, [&window]() { return TitleWhole(window); }) {}
    const WindowPaintRecorder::Frame* CardFrame() const
    {
        for (const WindowPaintRecorder::Frame& frame : m_frames.Frames())
            if (qobject_cast<const KorvanelCardWidget*>(frame.page.data()))
                return &frame;
        return nullptr;
    }

private:
    static bool TitleWhole(QWidget& window)
    {
        auto* title = window.findChild<QLabel*>(QStringLiteral("titleLabel"));
        return title && title->width() >= OneLineWidth(*title, title->text());
    }
    WindowPaintRecorder m_frames;
};

// A card of the type filled with its contents.
struct FilledCard {
    int cardType;
    FullContentCard::Profiles profiles;
};

std::string CardName(const FilledCard& card)
{
    return "Type" + std::to_string(card.cardType) +
        (card.profiles == FullContentCard::Profiles::DigitalInputs ? "DigitalInputs" : "");
}

std::string CaseName(const ::testing::TestParamInfo<FilledCard>& info)
{
    return CardName(info.param);
}

void PrintTo(const FilledCard& card, std::ostream* out)
{
    *out << CardName(card);
}

class CardWindowWholeTest : public CardWindowSizeTest, public ::testing::WithParamInterface<FilledCard> {};

// With no stored size the window opens at its size, first painted so, with every text of every
// row whole and no horizontal scroll bar; it widens when every item of every row is shown.
TEST_P(CardWindowWholeTest, OpensAtItsSizeWithEveryRowWhole)
{
    TestMainWindow window(tree.Roots());
    const FirstPaint firstPaint(window);
    KorvanelCardWidget* card = ShowCard(window, FullContentCard::Make(GetParam().cardType, GetParam().profiles));
    ASSERT_NE(card, nullptr);
    const WindowPaintRecorder::Frame* first = firstPaint.CardFrame();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(SizeText(first->size), SizeText(window.size()));
    EXPECT_TRUE(first->marked);

    EXPECT_FALSE(Scrolls(*card)) << "window " << SizeText(window.size());
    ExpectWhole(*card, "default size");
    EXPECT_EQ(window.height(), 700);
    EXPECT_LE(window.frameGeometry().width(), window.screen()->availableGeometry().width());

    const int chosen = window.width();
    ShowAllItems(*card);
    EXPECT_GE(window.width(), chosen);
    EXPECT_FALSE(Scrolls(*card)) << "window " << SizeText(window.size());
    ExpectWhole(*card, "every item shown");
}

// Every type with its mixed profiles, and a card whose inputs all show their statistics, the
// widest line of their rows.
INSTANTIATE_TEST_SUITE_P(Cards, CardWindowWholeTest,
                         ::testing::Values(FilledCard{Korvanel::InputCard, FullContentCard::Profiles::Mixed},
                                           FilledCard{Korvanel::OutputCard, FullContentCard::Profiles::Mixed},
                                           FilledCard{Korvanel::DmtKebo730, FullContentCard::Profiles::Mixed},
                                           FilledCard{Korvanel::DmtKebo61F3X, FullContentCard::Profiles::Mixed},
                                           FilledCard{Korvanel::InputCard, FullContentCard::Profiles::DigitalInputs}),
                         CaseName);

class CardWindowGrowthTest : public CardWindowSizeTest, public ::testing::WithParamInterface<int> {};

// A row that takes a profile with limits widens the window whose width the program chose, as
// far as the row needs.
TEST_P(CardWindowGrowthTest, GrowsForAProfileWithLimits)
{
    TestMainWindow window(tree.Roots());
    KorvanelCardWidget* card = ShowCard(window, FullContentCard::Make(GetParam(), FullContentCard::Profiles::NoLimits));
    ASSERT_NE(card, nullptr);
    ExpectWhole(*card, "before");
    const QSize before = window.size();
    SwitchFirstRowTo(*card, QString::fromLatin1(FullContentCard::LongestProfile));
    // The other cards' watchdog line is wider than that row, even with its limits.
    if (GetParam() == Korvanel::InputCard) {
        EXPECT_GT(window.width(), before.width());
    }
    EXPECT_GE(window.width(), before.width());
    EXPECT_EQ(window.height(), before.height());
    EXPECT_FALSE(Scrolls(*card)) << "window " << SizeText(window.size());
    ExpectWhole(*card, "after the switch");
}

INSTANTIATE_TEST_SUITE_P(Cards, CardWindowGrowthTest,
                         ::testing::Values(Korvanel::InputCard, Korvanel::OutputCard, Korvanel::DmtKebo730,
                                           Korvanel::DmtKebo61F3X));

// A stored size, or one the user set, is kept when a row grows: the scroll bar reaches the rest.
TEST_F(CardWindowSizeTest, AKeptWidthStaysWhenARowGrows)
{
    const auto card = []() { return FullContentCard::Make(Korvanel::InputCard, FullContentCard::Profiles::NoLimits); };
    const QString longest = QString::fromLatin1(FullContentCard::LongestProfile);
    {
        SCOPED_TRACE("stored");
        StoreSetting(QStringLiteral("MainWindow"), QStringLiteral("size"), QSize(600, 500));
        TestMainWindow window(tree.Roots());
        KorvanelCardWidget* shown = ShowCard(window, card());
        ASSERT_NE(shown, nullptr);
        const QSize kept = window.size();
        EXPECT_EQ(SizeText(kept), SizeText(QSize(600, 500).expandedTo(window.minimumSizeHint())));
        SwitchFirstRowTo(*shown, longest);
        EXPECT_EQ(SizeText(window.size()), SizeText(kept));
        EXPECT_TRUE(Scrolls(*shown));
        ExpectWhole(*shown, "stored size");
        ClearSettings();
    }
    {
        SCOPED_TRACE("set by the user");
        TestMainWindow window(tree.Roots());
        KorvanelCardWidget* shown = ShowCard(window, card());
        ASSERT_NE(shown, nullptr);
        const QSize set = window.size() + QSize(1, 0);
        ResizeAsTheUser(window, set);
        SwitchFirstRowTo(*shown, longest);
        EXPECT_EQ(SizeText(window.size()), SizeText(set));
        EXPECT_TRUE(Scrolls(*shown));
        ExpectWhole(*shown, "size set by the user");
    }
    {
        SCOPED_TRACE("narrowed by the user");
        TestMainWindow window(tree.Roots());
        KorvanelCardWidget* shown = ShowCard(window, card());
        ASSERT_NE(shown, nullptr);
        // Followed as far as the row needs, wider than the window's smallest width.
        SwitchFirstRowTo(*shown, longest);
        const QSize set = window.size() - QSize(1, 0);
        ASSERT_GE(set.width(), window.minimumWidth());
        ResizeAsTheUser(window, set);
        SwitchFirstRowTo(*shown, QString::fromLatin1(FullContentCard::PercentProfile));
        SwitchFirstRowTo(*shown, longest);
        EXPECT_EQ(SizeText(window.size()), SizeText(set));
        EXPECT_TRUE(Scrolls(*shown));
        ExpectWhole(*shown, "size narrowed by the user");
    }
}

// The sizes the program's own layouts give the window do not end its following the rows: the
// card turning healthy widens the header, and the window after it, and a row that then takes a
// profile with limits still widens the window as far as the row needs.
TEST_F(CardWindowSizeTest, FollowsItsRowsAfterItsHeaderWidensIt)
{
    const auto filled = FullContentCard::Make(Korvanel::InputCard, FullContentCard::Profiles::NoLimits);
    TestMainWindow window(tree.Roots());
    KorvanelCardWidget* card = ShowCard(window, filled);
    ASSERT_NE(card, nullptr);
    auto* health = Child<QLabel>(card, "healthyLabel");
    ASSERT_NE(health, nullptr);
    ASSERT_EQ(health->text(), QStringLiteral("FAULT"));
    const int opened = window.width();

    filled->ReplyToRead(2, KorvanelRegisters::Healthy, {1, 1});
    ASSERT_TRUE(WaitFor([&]() { return health->text() == QStringLiteral("HEALTHY"); }));
    SettleLayouts();
    ASSERT_GT(window.width(), opened) << "the header no longer widens the window: the case is gone";
    ExpectWhole(*card, "healthy");

    const int healthy = window.width();
    SwitchFirstRowTo(*card, QString::fromLatin1(FullContentCard::LongestProfile));
    EXPECT_GT(window.width(), healthy);
    EXPECT_FALSE(Scrolls(*card)) << "window " << SizeText(window.size());
    ExpectWhole(*card, "after the switch");
}

// What every frame of the window showed while a row changed: the frames a user sees between the
// edit and the window's new size.
class PaintedFrames {
public:
    PaintedFrames(QWidget& window, KorvanelCardWidget& card)
        : m_frames(&window, {}, [&card](WindowPaintRecorder::Frame& frame) {
              if (Scrolls(card))
                  frame.faults.push_back("a horizontal scroll bar, the window not grown");
          })
    {
    }
    std::size_t Painted() const { return m_frames.Frames().size(); }
    std::vector<std::string> Faults() const
    {
        std::vector<std::string> faults;
        for (const WindowPaintRecorder::Frame& frame : m_frames.Frames())
            if (!WindowPaintRecorder::Whole(frame))
                faults.push_back(Describe(frame));
        return faults;
    }

private:
    WindowPaintRecorder m_frames;
};

// A user's edit in a row, and the card type it is made on.
struct RowEdit {
    const char* name;
    int cardType;
    void (*edit)(KorvanelCardWidget& card);
};

void PrintTo(const RowEdit& edit, std::ostream* out)
{
    *out << edit.name;
}

class CardWindowRowEditTest : public CardWindowSizeTest, public ::testing::WithParamInterface<RowEdit> {};

// Every frame painted while a row grows at the user's hand shows the row whole, in a window as
// wide as it needs: none shows the new text cut, or a scroll bar before the window widens.
TEST_P(CardWindowRowEditTest, EveryFramePaintedIsWhole)
{
    TestMainWindow window(tree.Roots());
    KorvanelCardWidget* card =
        ShowCard(window, FullContentCard::Make(GetParam().cardType, FullContentCard::Profiles::NoLimits));
    ASSERT_NE(card, nullptr);
    ExpectWhole(*card, "before");
    const int before = window.width();
    std::size_t painted = 0;
    {
        PaintedFrames frames(window, *card);
        GetParam().edit(*card);
        painted = frames.Painted();
        std::string list;
        for (const std::string& fault : frames.Faults())
            list += "\n  " + fault;
        EXPECT_TRUE(list.empty()) << list;
    }
    EXPECT_GT(painted, 0u) << "nothing painted: the frames are not recorded";
    EXPECT_GE(window.width(), before);
    EXPECT_FALSE(Scrolls(*card)) << "window " << SizeText(window.size());
    ExpectWhole(*card, "after");
}

INSTANTIATE_TEST_SUITE_P(
    Edits, CardWindowRowEditTest,
    ::testing::Values(RowEdit{"ProfileWithLimits", Korvanel::InputCard,
                              [](KorvanelCardWidget& card) {
                                  SwitchFirstRowTo(card, QString::fromLatin1(FullContentCard::LongestProfile));
                              }},
                      RowEdit{"ShowAllItemsInput", Korvanel::InputCard, ShowAllItemsOfFirstRow},
                      RowEdit{"ShowAllItemsType4", Korvanel::DmtKebo61F3X, ShowAllItemsOfFirstRow}),
    [](const ::testing::TestParamInfo<RowEdit>& info) { return std::string(info.param.name); });

// The delays keep the width of the longest one, whatever they show.
TEST_F(CardWindowSizeTest, DelayFieldsHoldTheLongestDelay)
{
    OutputCardDetailsWidget details(nullptr, Korvanel::OutputCard, nullptr);
    CardSnapshot snapshot = MakeSnapshot(Korvanel::OutputCard);
    snapshot.watchdogDelayUntilBusOff = 0;
    snapshot.watchdogDelayUntilRemainingOff = 3600;
    details.UpdateFromSnapshot(snapshot);
    details.show();
    SettleLayouts();
    for (const char* name : {"watchdogDelayUntilBusOff", "watchdogDelayUntilRemainingOff"}) {
        const auto* field = details.findChild<QLabel*>(QString::fromLatin1(name));
        ASSERT_NE(field, nullptr) << name;
        EXPECT_GE(field->width(), OneLineWidth(*field, QStringLiteral("65535 seconds"))) << name;
    }
}

// A window hidden while its card window is made (the main window during a calibration, the
// calibration's second window) opens as wide once shown.
TEST_F(CardWindowSizeTest, AWindowShownLaterIsAsWide)
{
    TestMainWindow window(tree.Roots());
    auto card = FullContentCard::Make(Korvanel::InputCard);
    window.SetSimulatedCardFactory([card]() { return card; });
    window.on_simulateInputCardButton_clicked();
    ASSERT_TRUE(WaitForCardWindow(window));
    ASSERT_FALSE(window.isVisible());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    KorvanelCardWidget* shown = CardWindow(window);
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(WaitFor([&]() { return !Scrolls(*shown) && CutTexts(*shown).empty(); }, 3000))
        << "window " << SizeText(window.size());
    ExpectWhole(*shown, "shown later");
    EXPECT_EQ(window.height(), 700);
}

// Rows wider than the screen: the window takes the screen's available width and no more.
TEST_F(CardWindowSizeTest, DefaultWidthStaysWithinTheScreen)
{
    QFont large = QApplication::font();
    large.setPointSizeF(large.pointSizeF() * 3);
    const ScopedApplicationFont font(large);
    TestMainWindow window(tree.Roots());
    KorvanelCardWidget* card = ShowCard(window, boost::make_shared<BEXOCardSimulator>());
    ASSERT_NE(card, nullptr);
    QScrollArea* area = DetailsArea(*card);
    ASSERT_NE(area, nullptr);
    const int available = window.screen()->availableGeometry().width();
    ASSERT_GT(area->widget()->minimumSizeHint().width(), available);
    EXPECT_EQ(window.frameGeometry().width(), available);
    EXPECT_TRUE(Scrolls(*card));
    // Three times the font overflows the form's fixed row heights; what counts here is the width.
    ExpectWhole(*card, "wider than the screen", TextExtent::WidthOnly);
}

// A row that grows past the screen's width widens the window to the screen's available width and
// no more.
TEST_F(CardWindowSizeTest, AGrowingRowStaysWithinTheScreen)
{
    // So large that the card's header still fits the screen and its rows, once one has limits,
    // do not.
    QFont large = QApplication::font();
    large.setPixelSize(40);
    const ScopedApplicationFont font(large);
    TestMainWindow window(tree.Roots());
    KorvanelCardWidget* card =
        ShowCard(window, FullContentCard::Make(Korvanel::InputCard, FullContentCard::Profiles::NoLimits));
    ASSERT_NE(card, nullptr);
    const int available = window.screen()->availableGeometry().width();
    ASSERT_LT(window.frameGeometry().width(), available);
    SwitchFirstRowTo(*card, QString::fromLatin1(FullContentCard::LongestProfile));
    QScrollArea* area = DetailsArea(*card);
    ASSERT_NE(area, nullptr);
    ASSERT_GT(area->widget()->minimumSizeHint().width(), available);
    EXPECT_EQ(window.frameGeometry().width(), available);
    EXPECT_TRUE(Scrolls(*card));
    ExpectWhole(*card, "grown past the screen", TextExtent::WidthOnly);
}

// A stored size is used as it is, even where the rows need more, as far as the window's own
// smallest size allows.
TEST_F(CardWindowSizeTest, AStoredSizeIsUsedAsItIs)
{
    StoreSetting(QStringLiteral("MainWindow"), QStringLiteral("size"), QSize(650, 500));
    TestMainWindow window(tree.Roots());
    const FirstPaint firstPaint(window);
    KorvanelCardWidget* card = ShowCard(window, FullContentCard::Make(Korvanel::DmtKebo61F3X));
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(SizeText(window.size()), SizeText(QSize(650, 500).expandedTo(window.minimumSizeHint())));
    const WindowPaintRecorder::Frame* first = firstPaint.CardFrame();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(SizeText(first->size), SizeText(window.size()));
    EXPECT_TRUE(Scrolls(*card));
    ExpectWhole(*card, "stored size");
}

// Pictures of the card window of each type with every optional part showing, at its default
// size, then with every item of every row shown.
class CardWindowShots : public CardWindowSizeTest, public ::testing::WithParamInterface<int> {};

TEST_P(CardWindowShots, FullContent)
{
    if (ShotsFolder().isEmpty())
        GTEST_SKIP() << "KORVANEL_SHOTS_DIR not set";
    TestMainWindow window(tree.Roots());
    KorvanelCardWidget* card = ShowCard(window, FullContentCard::Make(GetParam()));
    ASSERT_NE(card, nullptr);
    const QString name =
        QStringLiteral("card-window-type%1-%2px").arg(GetParam()).arg(QFontInfo(QApplication::font()).pixelSize());
    EXPECT_TRUE(SaveShot(&window, name + QStringLiteral(".png")));
    ShowAllItems(*card);
    EXPECT_TRUE(SaveShot(&window, name + QStringLiteral("-all-items.png")));
}

INSTANTIATE_TEST_SUITE_P(Cards, CardWindowShots,
                         ::testing::Values(Korvanel::InputCard, Korvanel::OutputCard, Korvanel::DmtKebo730,
                                           Korvanel::DmtKebo61F3X));

} // namespace
