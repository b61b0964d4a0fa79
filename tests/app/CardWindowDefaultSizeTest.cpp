/*
 * Checks the main window's size once a card window shows. With no stored size, the window opens
 * wide enough for the card's rows at height 700, also when it is shown only after the card window
 * was made, and never wider than the screen. A stored size is kept as it is. SetUp clears stored
 * settings and, like TearDown, resets the simulator's notes memory, so no test sees another's
 * state.
 */
#include "app/CardDetailsBaseWidget.h"
#include "app/KorvanelCardWidget.h"
#include "card/sim/BEXOCardSimulator.h"
#include "tests/app/MainWindowTestSupport.h"
#include "tests/support/ConfigMemoryCard.h"

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <boost/make_shared.hpp>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace {

// Sizes are compared as text, so a failed check prints both, as in "650 x 500".
std::string SizeText(const QSize& size)
{
    return std::to_string(size.width()) + " x " + std::to_string(size.height());
}

class CardWindowSizeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearSettings();
        BEXOCardSimulator::ResetNotesMemory();
    }
    void TearDown() override { BEXOCardSimulator::ResetNotesMemory(); }

    // Shows the window, installs the card and waits for its card window, laid out.
    KorvanelCardWidget* ShowCard(TestMainWindow& window, boost::shared_ptr<ICommsInterface> card)
    {
        // The factory hands out the same card object on every call.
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
        // Posted layout requests are delivered now, so the sizes read afterwards are laid out.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        return CardWindow(window);
    }

    FakeSerialTree tree;
};

// The scroll area that holds the card's rows.
QScrollArea* DetailsArea(KorvanelCardWidget& card)
{
    for (QScrollArea* area : card.findChildren<QScrollArea*>()) {
        // Only a visible scroll area that holds a CardDetailsBaseWidget counts.
        if (qobject_cast<CardDetailsBaseWidget*>(area->widget()) && area->isVisible())
            return area;
    }
    ADD_FAILURE() << "no details area shown";
    return nullptr;
}

int RowsWidth(QScrollArea& area)
{
    // closestAcceptableSize from 0 x 0 yields the rows widget's minimum acceptable size, so its
    // width is what the rows need.
    return QLayout::closestAcceptableSize(area.widget(), QSize(0, 0)).width();
}

struct DefaultSizeCase {
    const char* name;
    std::function<boost::shared_ptr<ICommsInterface>()> card;
    // gtest prints a case by its name.
    friend void PrintTo(const DefaultSizeCase& c, std::ostream* out) { *out << c.name; }
};

class CardWindowDefaultSizeTest : public CardWindowSizeTest, public ::testing::WithParamInterface<DefaultSizeCase> {};

// With no stored size the rows show whole: no horizontal scroll bar, at the default height.
TEST_P(CardWindowDefaultSizeTest, OpensWideEnoughForItsRows)
{
    TestMainWindow window(tree.Roots());
    KorvanelCardWidget* card = ShowCard(window, GetParam().card());
    ASSERT_NE(card, nullptr);
    QScrollArea* area = DetailsArea(*card);
    ASSERT_NE(area, nullptr);
    EXPECT_FALSE(area->horizontalScrollBar()->isVisible())
        << "window " << SizeText(window.size()) << ", rows need " << RowsWidth(*area) << ", viewport "
        << area->viewport()->width();
    EXPECT_GE(area->viewport()->width(), RowsWidth(*area));
    // 700 is the expected default height and 600 the least expected width.
    EXPECT_EQ(window.height(), 700);
    EXPECT_GE(window.width(), 600);
    // The frame width includes the window decoration and must fit the primary screen's available
    // area.
    EXPECT_LE(window.frameGeometry().width(), QGuiApplication::primaryScreen()->availableGeometry().width());

    const QString dir = qEnvironmentVariable("KORVANEL_SHOTS_DIR");
    // Screenshots are saved only when KORVANEL_SHOTS_DIR is set, one per case name.
    if (!dir.isEmpty())
        window.grab().save(dir + QStringLiteral("/card-window-default-size-") + QString::fromLatin1(GetParam().name) +
                           QStringLiteral(".png"));
    // Nor once every row shows all of its items.
    for (QLabel* link : card->findChildren<QLabel*>(QStringLiteral("showAllItemsLink")))
        emit link->linkActivated(QString());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_FALSE(area->horizontalScrollBar()->isVisible()) << "rows need " << RowsWidth(*area);
}

INSTANTIATE_TEST_SUITE_P(
    Cards, CardWindowDefaultSizeTest,
    ::testing::Values(DefaultSizeCase{"SimulatedType4", []() { return boost::make_shared<BEXOCardSimulator>(); }},
                      DefaultSizeCase{"InputCard", []() { return boost::make_shared<ConfigMemoryCard>(1, 6); }},
                      DefaultSizeCase{"OutputCard", []() { return boost::make_shared<ConfigMemoryCard>(2, 6); }},
                      DefaultSizeCase{"DmtKebo730", []() { return boost::make_shared<ConfigMemoryCard>(3, 6); }}),
    [](const ::testing::TestParamInfo<DefaultSizeCase>& info) { return std::string(info.param.name); });

// A window hidden while its card window is made (the main window during a calibration, the
// calibration's second window) opens as wide once shown.
TEST_F(CardWindowSizeTest, AWindowShownLaterIsAsWide)
{
    TestMainWindow window(tree.Roots());
    auto card = boost::make_shared<BEXOCardSimulator>();
    window.SetSimulatedCardFactory([card]() { return card; });
    // The slot is called directly while the window is unshown, so the card window is made in a
    // hidden window; the next assert checks that.
    window.on_simulateInputCardButton_clicked();
    ASSERT_TRUE(WaitForCardWindow(window));
    ASSERT_FALSE(window.isVisible());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QScrollArea* area = DetailsArea(*CardWindow(window));
    ASSERT_NE(area, nullptr);
    // The check is retried through WaitFor with a limit of 3000, instead of being read once after
    // showing.
    EXPECT_TRUE(WaitFor([&]() { return !area->horizontalScrollBar()->isVisible(); }, 3000))
        << "window " << SizeText(window.size()) << ", rows need " << RowsWidth(*area) << ", viewport "
        << area->viewport()->width();
    EXPECT_GE(area->viewport()->width(), RowsWidth(*area));
    EXPECT_EQ(window.height(), 700);
}

// Rows wider than the screen: the window takes the screen's available width and no more.
TEST_F(CardWindowSizeTest, DefaultWidthStaysWithinTheScreen)
{
    const QFont normal = QApplication::font();
    QFont large = normal;
    // A font 1.4 times larger makes the rows need more than the screen offers. The assert below
    // makes sure they do, or the test would prove nothing.
    large.setPointSizeF(normal.pointSizeF() * 1.4);
    QApplication::setFont(large);
    {
        TestMainWindow window(tree.Roots());
        KorvanelCardWidget* card = ShowCard(window, boost::make_shared<BEXOCardSimulator>());
        ASSERT_NE(card, nullptr);
        QScrollArea* area = DetailsArea(*card);
        ASSERT_NE(area, nullptr);
        const int available = QGuiApplication::primaryScreen()->availableGeometry().width();
        ASSERT_GT(RowsWidth(*area), available);
        EXPECT_EQ(window.frameGeometry().width(), available);
    }
    QApplication::setFont(normal);
}

// A stored size is used as it is, even where the rows need more.
TEST_F(CardWindowSizeTest, AStoredSizeIsUsedAsItIs)
{
    // 650 x 500 is narrower than the rows need, so a visible scroll bar shows the stored size was
    // not widened.
    StoreSetting(QStringLiteral("MainWindow"), QStringLiteral("size"), QSize(650, 500));
    TestMainWindow window(tree.Roots());
    KorvanelCardWidget* card = ShowCard(window, boost::make_shared<BEXOCardSimulator>());
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(SizeText(window.size()), SizeText(QSize(650, 500)));
    QScrollArea* area = DetailsArea(*card);
    ASSERT_NE(area, nullptr);
    EXPECT_TRUE(area->horizontalScrollBar()->isVisible());
}

} // namespace
