#include "app/cardwindow/KorvanelCardWidget.h"
#include "card/KorvanelCardType.h"
#include "tests/app/support/FullContentCard.h"
#include "tests/app/support/MainWindowTestSupport.h"
#include "tests/app/support/TextRecordingStyle.h"
#include "tests/support/ShotsFolder.h"

#include <QApplication>
#include <QFontInfo>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QTest>
#include <gtest/gtest.h>
#include <iostream>

namespace {

// The room the "Options" button leaves around its text as it paints it: from its frame's inside
// to the text, and from the text to its menu arrow.
struct ButtonTextRoom {
    int beforeText;
    int beforeArrow;
};

ButtonTextRoom PaintedRoom(QPushButton& button, const TextRecordingStyle& style)
{
    const auto& texts = style.Drawn();
    const auto& arrows = style.DownArrows();
    if (texts.size() != 1 || arrows.size() != 1) {
        ADD_FAILURE() << texts.size() << " texts and " << arrows.size() << " arrows painted";
        return {0, 0};
    }
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = button.text();
    option.features = QStyleOptionButton::HasMenu;
    const QRect inside = button.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &button);
    // Drawn centred in the rectangle the style hands it.
    const QRect& textRect = texts.front().itemRect;
    const int width = button.fontMetrics().horizontalAdvance(texts.front().text);
    const int left = textRect.left() + (textRect.width() - width) / 2;
    return {left - inside.left(), arrows.front().left() - (left + width)};
}

// The card window's "Options" button keeps its text apart from its frame and from its menu arrow
// by at least half the font's size, at any font size: the style's least button width does so at
// the usual font only.
TEST(CardWindowHeader, OptionsTextStaysApartFromItsFrameAndArrow)
{
    ClearSettings();
    FakeSerialTree tree;
    const boost::shared_ptr<ICommsInterface> card = FullContentCard::Make(Korvanel::InputCard);
    TextRecordingStyle style;
    TestMainWindow window(tree.Roots());
    window.SetSimulatedCardFactory([card]() { return card; });
    ShowAndActivate(window);
    auto* simulate = window.centralWidget()->findChild<QPushButton*>(QStringLiteral("simulateInputCardButton"));
    ASSERT_NE(simulate, nullptr);
    QTest::mouseClick(simulate, Qt::LeftButton);
    ASSERT_TRUE(WaitForCardWindow(window));
    auto* button = CardWindow(window)->findChild<QPushButton*>(QStringLiteral("menuButton"));
    ASSERT_NE(button, nullptr);
    button->setStyle(&style);
    button->grab();
    const ButtonTextRoom room = PaintedRoom(*button, style);
    const int font = QFontInfo(button->font()).pixelSize();
    std::cout << "  " << font << " px: \"Options\" " << room.beforeText << " px after the frame, " << room.beforeArrow
              << " px before the arrow, button " << button->width() << " px wide\n";
    EXPECT_GE(2 * room.beforeText, font) << "button " << button->width() << " px wide";
    EXPECT_GE(2 * room.beforeArrow, font) << "button " << button->width() << " px wide";
    EXPECT_TRUE(SaveShot(button, QStringLiteral("options-button-%1px.png").arg(font)));
    button->setStyle(nullptr);
}

} // namespace
