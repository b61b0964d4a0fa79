#include "app/cardwindow/KorvanelCardWidget.h"
#include "app/cardwindow/details/CardDetailsBaseWidget.h"
#include "app/widgets/ClickableLabel.h"
#include "card/KorvanelCardType.h"
#include "tests/app/support/CutTexts.h"
#include "tests/app/support/FullContentCard.h"
#include "tests/app/support/MainWindowTestSupport.h"
#include "tests/app/support/ModalDriver.h"
#include "tests/app/support/SizeText.h"
#include "tests/app/support/SlowWindowManager.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Picks the profile for the first row in its choice dialog, as the user does.
void SwitchFirstRowTo(KorvanelCardWidget& card, const QString& profile)
{
    auto* row = card.findChild<QWidget*>(QStringLiteral("IoPointWidget"));
    ASSERT_NE(row, nullptr);
    auto* field = row->findChild<ClickableLabel*>(QStringLiteral("scalingLabel"));
    ASSERT_NE(field, nullptr);
    ModalDriver driver({[&](QWidget* modal) {
        for (QRadioButton* button : modal->findChildren<QRadioButton*>())
            if (button->text() == profile)
                button->setChecked(true);
        ModalDriver::Press(modal, QDialogButtonBox::Ok);
    }});
    QTest::mouseClick(field, Qt::LeftButton);
    ASSERT_TRUE(driver.AllStepsRan());
    SettleLayouts();
    ASSERT_EQ(field->text(), profile);
}

// The horizontal scroll bar of the area that holds the card's rows.
bool Scrolls(KorvanelCardWidget& card)
{
    for (QScrollArea* area : card.findChildren<QScrollArea*>())
        if (qobject_cast<CardDetailsBaseWidget*>(area->widget()) && area->isVisible())
            return area->horizontalScrollBar()->isVisible();
    ADD_FAILURE() << "no details area shown";
    return false;
}

// A window manager that answers slowly reports the widths the program gave, late and in order,
// while the window already has the last of them; the window takes each as it is reported. They
// are the program's all along: a row that grows later still widens the window.
TEST(CardWindowSlowWindowManager, LateReportsOfTheWidthsTheProgramGaveLeaveItFollowingItsRows)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "not on the xcb platform";
    SlowWindowManager manager;
    if (!manager.Running())
        GTEST_SKIP() << "another window manager runs";
    ClearSettings();
    FakeSerialTree tree;
    TestMainWindow window(tree.Roots());
    const auto filled = FullContentCard::Make(Korvanel::InputCard, FullContentCard::Profiles::NoLimits);
    window.SetSimulatedCardFactory([filled]() { return filled; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* simulate = window.centralWidget()->findChild<QPushButton*>(QStringLiteral("simulateInputCardButton"));
    ASSERT_NE(simulate, nullptr);
    QTest::mouseClick(simulate, Qt::LeftButton);
    ASSERT_TRUE(WaitForCardWindow(window));
    SettleLayouts();
    KorvanelCardWidget* card = CardWindow(window);
    ASSERT_NE(card, nullptr);

    // Two widths, as the program's layouts give them, before the manager has answered either.
    manager.Hold();
    const int given = window.width() + 2;
    window.resize(given - 1, window.height());
    window.resize(given, window.height());
    ASSERT_TRUE(WaitFor([&]() { return manager.Held() >= 2; }, 5000));
    ASSERT_EQ(manager.Held(), 2u);
    for (const int reported : {given - 1, given}) {
        ASSERT_TRUE(manager.ApplyOldest());
        ASSERT_TRUE(WaitFor([&]() { return window.width() == reported; }, 5000))
            << "the report of " << reported << " never came: " << SizeText(window.size());
        SettleLayouts();
    }
    manager.Release();

    SwitchFirstRowTo(*card, QString::fromLatin1(FullContentCard::LongestProfile));
    EXPECT_GT(window.width(), given);
    EXPECT_FALSE(Scrolls(*card)) << "window " << SizeText(window.size());
}

} // namespace
