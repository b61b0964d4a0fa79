#include "app/cardwindow/KorvanelCardWidget.h"
#include "app/cardwindow/iopoint/IoPointWidget.h"
#include "card/sim/BEXOCardSimulator.h"
#include "tests/app/support/MainWindowTestSupport.h"
#include "tests/app/support/ModalDriver.h"
#include "tests/support/PtySlaveBridge.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

const QString WaitingTexts[] = {QStringLiteral("Waiting for an available serial port..."),
                                QStringLiteral("Using COM101, waiting for card...")};

QLabel* FirstInputLabel(KorvanelDiagnostics& window)
{
    KorvanelCardWidget* card = CardWindow(window);
    if (!card)
        return nullptr;
    auto* point = card->findChild<IoPointWidget*>();
    return point ? point->findChild<QLabel*>(QStringLiteral("labelLabel")) : nullptr;
}

// The real serial path: a fake sysfs and dev tree whose ttyUSB0 is a pseudo-terminal with the
// simulated card answering on its far end.
TEST(EndToEndTest, FindsTheCardFollowsAnEditAndComesBackAfterTheLineDrops)
{
    ClearSettings();
    BEXOCardSimulator::ResetNotesMemory();
    auto card = std::make_shared<BEXOCardSimulator>();
    PtySlaveBridge bridge(card);
    FakeSerialTree tree;
    tree.AddPort({"ttyUSB0", true, "FT232R", "FTDI", "", bridge.SlavePath()});

    TestMainWindow window(tree.Roots());
    window.show();
    StatusRecorder status(window);

    // Found by itself, as COM101.
    ASSERT_TRUE(WaitForCardWindow(window, 30000)) << StatusText(window).toStdString();
    EXPECT_TRUE(status.ShownInOrder({QStringLiteral("Using COM101, waiting for card..."), QString()},
                                    {QStringLiteral("Using COM101, card found, gathering data..."), QString()}));
    KorvanelCardWidget* cardWindow = CardWindow(window);
    EXPECT_EQ(cardWindow->GetCardType(), 4);
    EXPECT_EQ(cardWindow->findChild<QLabel*>(QStringLiteral("titleLabel"))->text(),
              QStringLiteral("DMT-KEBO-61F3X - Serial Number 0"));
    QLabel* label = FirstInputLabel(window);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("Input 1"));

    // An edit goes to the card and comes back from it.
    ModalDriver driver({[](QWidget* modal) {
        ModalDriver::SetLineText(modal, QStringLiteral("Pump 1"));
        ModalDriver::Press(modal, QDialogButtonBox::Ok);
    }});
    QTest::mouseClick(label, Qt::LeftButton);
    EXPECT_TRUE(driver.AllStepsRan());
    EXPECT_EQ(label->text(), QStringLiteral("Pump 1"));

    // The far end goes: the status page waits; it comes back: the card is read again from scratch.
    status.Clear();
    bridge.CloseFarEnd();
    ASSERT_TRUE(WaitFor([&]() { return CardWindow(window) == nullptr; }, 10000));
    ASSERT_TRUE(WaitFor([&]() {
        for (const StatusShown& shown : status.Shown())
            if (shown.text == WaitingTexts[0] || shown.text == WaitingTexts[1])
                return true;
        return false;
    })) << StatusText(window).toStdString();
    bridge.ReopenFarEnd();
    tree.SetDeviceTarget("ttyUSB0", bridge.SlavePath());
    ASSERT_TRUE(WaitForCardWindow(window, 30000)) << StatusText(window).toStdString();
    ASSERT_NE(FirstInputLabel(window), nullptr);
    EXPECT_EQ(FirstInputLabel(window)->text(), QStringLiteral("Pump 1"));
}

} // namespace
