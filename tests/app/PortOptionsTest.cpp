#include "app/PortEntryDelegate.h"
#include "app/SerialPortChooserDialog.h"
#include "app/SerialPortOptionsWidget.h"
#include "comms/serial/AutoReconnectSerialComms.h"
#include "tests/app/CutTexts.h"
#include "tests/app/ModalDriver.h"
#include "tests/support/FakeSerialTree.h"
#include "tests/support/ShotsFolder.h"

#include <QFontInfo>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <iostream>

namespace {

class QuietFeedback : public IAutoReconnectSerialCommsFeedback {
public:
    void HandleIrrecoverableCommsError(const std::string&) override {}
};

// Ports whose nodes open but are no terminals: listed, never taken by the link.
class PortOptionsTest : public ::testing::Test {
protected:
    void AddPort(const std::string& name) { tree.AddPort({name, name.compare(0, 4, "ttyS") != 0, "FT232R", "FTDI", "", tree.PlainFile()}); }
    void AddAdapter(const std::string& name, const std::string& product)
    {
        tree.AddPort({name, true, product, "Silicon Labs", "", tree.PlainFile()});
    }

    FakeSerialTree tree;
    QuietFeedback feedback;
};

QListWidget* List(QWidget* dialog)
{
    return dialog->findChild<QListWidget*>(QStringLiteral("portsList"));
}

QPushButton* OkButton(QWidget* dialog)
{
    return dialog->findChild<QPushButton*>(QStringLiteral("okButton"));
}

std::vector<int> ListedPorts(QWidget* dialog)
{
    std::vector<int> ports;
    QListWidget* list = List(dialog);
    for (int i = 0; i < list->count(); ++i)
        ports.push_back(list->item(i)->data(Qt::UserRole).toInt());
    return ports;
}

// COM numbers of the selected items.
std::vector<int> SelectedPorts(QWidget* dialog)
{
    std::vector<int> ports;
    for (QListWidgetItem* item : List(dialog)->selectedItems())
        ports.push_back(item->data(Qt::UserRole).toInt());
    return ports;
}

void SelectPort(QWidget* dialog, int port)
{
    QListWidget* list = List(dialog);
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->data(Qt::UserRole).toInt() == port) {
            const QRect rect = list->visualItemRect(list->item(i));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
        }
    }
}

// What the list shows of an entry, as its delegate draws it in the item's place.
QString ShownText(QListWidget* list, int row)
{
    QStyleOptionViewItem option;
    option.initFrom(list);
    option.widget = list;
    option.rect = list->visualItemRect(list->item(row));
    option.textElideMode = list->textElideMode();
    const auto* delegate = static_cast<PortEntryDelegate*>(list->itemDelegate());
    return delegate->ShownText(option, list->model()->index(row, 0));
}

const char* const LongProduct = "XK2102N USB to UART Bridge Controller";

// The two entries that differ only in their COM numbers show whole: the dialog is as wide as the
// longest one within the screen, and widens when a longer one appears. A width the user gave it
// stays through the refreshes, the entries then losing the middle of their names, not their COM
// numbers.
TEST_F(PortOptionsTest, LongAdapterNamesShowWholeWithTheirComNumbers)
{
    AddAdapter("ttyUSB0", LongProduct);
    AddAdapter("ttyUSB1", LongProduct);
    SerialPortChooserDialog chooser(0, nullptr, tree.Roots());
    chooser.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chooser));
    SettleLayouts();
    const int pixels = QFontInfo(chooser.font()).pixelSize();
    QListWidget* list = List(&chooser);
    const auto expectWhole = [&]() {
        for (const std::string& cut : CutTexts(&chooser))
            ADD_FAILURE() << cut;
        for (int row = 0; row < list->count(); ++row) {
            const QString text = list->item(row)->text();
            SCOPED_TRACE(text.toStdString());
            EXPECT_EQ(text, ShownText(list, row));
            EXPECT_LE(PortEntryDelegate::EntryWidth(list, text), list->visualItemRect(list->item(row)).width());
            EXPECT_TRUE(list->viewport()->rect().contains(list->visualItemRect(list->item(row))));
        }
        EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
        EXPECT_TRUE(chooser.screen()->availableGeometry().contains(chooser.frameGeometry()));
        EXPECT_GE(chooser.width(), 220);
        EXPECT_GE(chooser.height(), 160);
    };
    EXPECT_EQ(list->item(0)->text(), QString::fromLatin1(LongProduct) + QStringLiteral(" (COM101)"));
    expectWhole();
    std::cout << "  " << pixels << " px: chooser " << chooser.width() << " x " << chooser.height() << "\n";
    EXPECT_TRUE(SaveShot(&chooser, QStringLiteral("port-chooser-long-names-%1px.png").arg(pixels)));

    const int before = chooser.width();
    AddAdapter("ttyUSB2", std::string(LongProduct) + " with a longer name");
    ASSERT_TRUE(QTest::qWaitFor([&]() { return list->count() == 3; }, 5000));
    SettleLayouts();
    EXPECT_GT(chooser.width(), before);
    expectWhole();

    // Made narrower by the user: it stays so, and the COM numbers stay in sight.
    chooser.resize(220, chooser.height());
    SettleLayouts();
    chooser.PopulatePortsListWidget();
    SettleLayouts();
    EXPECT_EQ(220, chooser.width());
    for (int row = 0; row < list->count(); ++row) {
        const QString shown = ShownText(list, row);
        SCOPED_TRACE(shown.toStdString());
        EXPECT_TRUE(shown.endsWith(QStringLiteral(" (COM%1)").arg(101 + row)));
        EXPECT_TRUE(shown.contains(QChar(0x2026)));
        EXPECT_LE(PortEntryDelegate::EntryWidth(list, shown), list->visualItemRect(list->item(row)).width());
    }
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(SaveShot(&chooser, QStringLiteral("port-chooser-narrowed-%1px.png").arg(pixels)));
}

// An adapter whose name is wider than the screen (a USB product name may have 126 characters):
// the dialog takes the screen's width, and the entry loses the middle of its name, never its COM
// number.
TEST_F(PortOptionsTest, AnAdapterNameWiderThanTheScreenKeepsItsComNumber)
{
    std::string product;
    while (product.size() < 126)
        product += "Wide Adapter ";
    product.resize(126);
    AddAdapter("ttyUSB0", product);
    AddAdapter("ttyUSB1", LongProduct);
    SerialPortChooserDialog chooser(0, nullptr, tree.Roots());
    chooser.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chooser));
    SettleLayouts();
    QListWidget* list = List(&chooser);
    const QRect screen = chooser.screen()->availableGeometry();
    ASSERT_GT(PortEntryDelegate::EntryWidth(list, list->item(0)->text()), screen.width());
    EXPECT_TRUE(screen.contains(chooser.frameGeometry()));
    EXPECT_GE(chooser.frameGeometry().width(), screen.width() - 1);

    const QString shown = ShownText(list, 0);
    EXPECT_TRUE(shown.endsWith(QStringLiteral(" (COM101)"))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Wide Adapter"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_LE(PortEntryDelegate::EntryWidth(list, shown), list->visualItemRect(list->item(0)).width());
    EXPECT_EQ(list->item(1)->text(), ShownText(list, 1));
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    for (const std::string& cut : CutTexts(&chooser))
        ADD_FAILURE() << cut;
    EXPECT_TRUE(SaveShot(&chooser, QStringLiteral("port-chooser-wider-than-screen-%1px.png")
                                       .arg(QFontInfo(chooser.font()).pixelSize())));
}

// Entries elided to a width keep their port.
TEST(PortEntryElision, KeepsThePortAndCutsTheNameInTheMiddle)
{
    const QFontMetrics metrics(QApplication::font());
    const QString entry = QString::fromLatin1(LongProduct) + QStringLiteral(" (COM300)");
    EXPECT_EQ(entry, PortEntryDelegate::Elided(entry, metrics, metrics.horizontalAdvance(entry)));
    for (int width : {metrics.horizontalAdvance(entry) - 1, 200, 120, metrics.horizontalAdvance(QStringLiteral("X\u2026 (COM300)"))}) {
        SCOPED_TRACE(width);
        const QString shown = PortEntryDelegate::Elided(entry, metrics, width);
        EXPECT_TRUE(shown.endsWith(QStringLiteral(" (COM300)"))) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
        EXPECT_LE(metrics.horizontalAdvance(shown), width);
    }
    // Too narrow for the port and an ellipsis: what fits of the port alone.
    const QString port = PortEntryDelegate::Elided(entry, metrics, 30);
    EXPECT_LE(metrics.horizontalAdvance(port), 30);
    EXPECT_FALSE(port.contains(QStringLiteral("Bridge"))) << port.toStdString();
    // Texts without a port are elided in the middle.
    EXPECT_LE(metrics.horizontalAdvance(PortEntryDelegate::Elided(QStringLiteral("No ports found at all"), metrics, 50)), 50);
}

TEST_F(PortOptionsTest, NoPortsThenAPortAppears)
{
    SerialPortChooserDialog chooser(0, nullptr, tree.Roots());
    chooser.show();
    ASSERT_EQ(List(&chooser)->count(), 1);
    EXPECT_EQ(List(&chooser)->item(0)->text(), QStringLiteral("No ports found"));
    EXPECT_FALSE(List(&chooser)->isEnabled());
    EXPECT_FALSE(OkButton(&chooser)->isEnabled());
    EXPECT_TRUE(SaveShot(&chooser, QStringLiteral("port-chooser-empty.png")));

    AddPort("ttyUSB0");
    ASSERT_TRUE(QTest::qWaitFor([&]() { return ListedPorts(&chooser) == std::vector<int>{101}; }, 5000));
    EXPECT_EQ(List(&chooser)->item(0)->text(), QStringLiteral("FT232R (COM101)"));
    EXPECT_EQ(SelectedPorts(&chooser), std::vector<int>{101});
    EXPECT_TRUE(List(&chooser)->isEnabled());
    EXPECT_TRUE(OkButton(&chooser)->isEnabled());
}

// The refresh keeps the user's choice by COM number while ports come and go around it; when the
// chosen port goes, nothing is selected until the refresh after, which takes the first.
TEST_F(PortOptionsTest, SelectionFollowsTheComNumberAcrossRefreshes)
{
    AddPort("ttyUSB0");
    AddPort("ttyUSB1");
    AddPort("ttyUSB2");
    SerialPortChooserDialog chooser(102, nullptr, tree.Roots());
    chooser.show();
    EXPECT_EQ(ListedPorts(&chooser), (std::vector<int>{101, 102, 103}));
    EXPECT_EQ(SelectedPorts(&chooser), std::vector<int>{102});
    EXPECT_TRUE(SaveShot(&chooser, QStringLiteral("port-chooser.png")));

    SelectPort(&chooser, 103);
    ASSERT_EQ(SelectedPorts(&chooser), std::vector<int>{103});
    AddPort("ttyS0"); // COM1 comes first in the list
    ASSERT_TRUE(QTest::qWaitFor([&]() { return ListedPorts(&chooser).size() == 4; }, 5000));
    EXPECT_EQ(ListedPorts(&chooser), (std::vector<int>{1, 101, 102, 103}));
    EXPECT_EQ(SelectedPorts(&chooser), std::vector<int>{103});

    tree.SetDeviceTarget("ttyUSB2", "");
    ASSERT_TRUE(QTest::qWaitFor([&]() { return ListedPorts(&chooser).size() == 3; }, 5000));
    EXPECT_TRUE(SelectedPorts(&chooser).empty());
    EXPECT_TRUE(QTest::qWaitFor([&]() { return SelectedPorts(&chooser) == std::vector<int>{1}; }, 5000));
}

// "Ok" acts when pressed, not on release; with nothing selected it does nothing.
TEST_F(PortOptionsTest, OkActsOnPress)
{
    AddPort("ttyUSB0");
    AddPort("ttyUSB1");
    SerialPortChooserDialog chooser(0, nullptr, tree.Roots());
    chooser.show();
    List(&chooser)->clearSelection();
    QTest::mousePress(OkButton(&chooser), Qt::LeftButton);
    QTest::mouseRelease(OkButton(&chooser), Qt::LeftButton);
    EXPECT_TRUE(chooser.isVisible());
    EXPECT_EQ(chooser.GetChosenPort(), 0);

    SelectPort(&chooser, 102);
    QTest::mousePress(OkButton(&chooser), Qt::LeftButton);
    EXPECT_EQ(chooser.result(), QDialog::Accepted);
    EXPECT_EQ(chooser.GetChosenPort(), 102);
    QTest::mouseRelease(OkButton(&chooser), Qt::LeftButton);
}

QRadioButton* Radio(QWidget* options, const char* name)
{
    return options->findChild<QRadioButton*>(QLatin1String(name));
}

QPushButton* ChangePort(QWidget* options)
{
    return options->findChild<QPushButton*>(QStringLiteral("choosePortButton"));
}

// Over a link with a fixed port the widget shows manual choice and opens no chooser.
TEST_F(PortOptionsTest, FixedPortShowsManualChoice)
{
    AddPort("ttyUSB0");
    auto comms = boost::make_shared<AutoReconnectSerialComms>(&feedback, 115200, 4, tree.Roots());
    bool chooserOpened = false;
    ModalDriver driver({[&](QWidget* modal) {
        chooserOpened = true;
        modal->close();
    }});
    SerialPortOptionsWidget options(comms, nullptr, tree.Roots());
    // Long enough for the chooser to open and list the ports.
    QTest::qWait(3 * SerialPortChooserDialog::RefreshIntervalMs);
    EXPECT_FALSE(chooserOpened);
    EXPECT_TRUE(Radio(&options, "manualSelectRadio")->isChecked());
    EXPECT_TRUE(ChangePort(&options)->isEnabled());
    EXPECT_EQ(options.GetComms(), comms);
    EXPECT_EQ(comms->GetPort(), 4);
    options.show();
    EXPECT_TRUE(SaveShot(&options, QStringLiteral("port-options-manual.png")));
}

// Choosing manual selection opens the chooser at once on the first port: cancelled, the widget
// returns to automatic; confirmed, the link takes the chosen port.
TEST_F(PortOptionsTest, ManualChoiceCancelledOrConfirmed)
{
    AddPort("ttyUSB0");
    AddPort("ttyUSB1");
    SerialPortOptionsWidget options(&feedback, 0, nullptr, tree.Roots());
    options.show();
    EXPECT_TRUE(SaveShot(&options, QStringLiteral("port-options-automatic.png")));
    boost::shared_ptr<AutoReconnectSerialComms> comms = options.GetComms();
    EXPECT_TRUE(Radio(&options, "autoSelectRadio")->isChecked());
    EXPECT_FALSE(ChangePort(&options)->isEnabled());

    std::vector<int> preselected;
    {
        ModalDriver driver({[&](QWidget* modal) {
            preselected = SelectedPorts(modal);
            static_cast<QDialog*>(modal)->reject();
        }});
        QTest::mouseClick(Radio(&options, "manualSelectRadio"), Qt::LeftButton);
        EXPECT_TRUE(driver.AllStepsRan());
    }
    EXPECT_EQ(preselected, std::vector<int>{101});
    EXPECT_TRUE(Radio(&options, "autoSelectRadio")->isChecked());
    EXPECT_FALSE(ChangePort(&options)->isEnabled());
    EXPECT_EQ(comms->GetPort(), 0);

    {
        ModalDriver driver({[&](QWidget* modal) {
            SelectPort(modal, 102);
            QTest::mousePress(OkButton(modal), Qt::LeftButton);
        }});
        QTest::mouseClick(Radio(&options, "manualSelectRadio"), Qt::LeftButton);
        EXPECT_TRUE(driver.AllStepsRan());
    }
    EXPECT_EQ(comms->GetPort(), 102);
    EXPECT_TRUE(Radio(&options, "manualSelectRadio")->isChecked());
    EXPECT_TRUE(ChangePort(&options)->isEnabled());

    // "Change port" cancelled with a port fixed changes nothing.
    {
        ModalDriver driver({[&](QWidget* modal) {
            EXPECT_EQ(SelectedPorts(modal), std::vector<int>{102});
            static_cast<QDialog*>(modal)->reject();
        }});
        QTest::mouseClick(ChangePort(&options), Qt::LeftButton);
        EXPECT_TRUE(driver.AllStepsRan());
    }
    EXPECT_EQ(comms->GetPort(), 102);
    EXPECT_TRUE(Radio(&options, "manualSelectRadio")->isChecked());

    // Back to automatic.
    QTest::mouseClick(Radio(&options, "autoSelectRadio"), Qt::LeftButton);
    EXPECT_EQ(comms->GetPort(), 0);
    EXPECT_FALSE(ChangePort(&options)->isEnabled());
}

} // namespace
