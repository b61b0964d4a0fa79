#include "app/ports/PortEntryDelegate.h"
#include "app/ports/SerialPortChooserDialog.h"
#include "app/ports/SerialPortOptionsWidget.h"
#include "comms/serial/AutoReconnectSerialComms.h"
#include "tests/app/support/CutTexts.h"
#include "tests/app/support/ModalDriver.h"
#include "tests/app/support/TextRecordingStyle.h"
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
    void AddPort(const std::string& name)
    {
        tree.AddPort({name, name.compare(0, 4, "ttyS") != 0, "FT232R", "FTDI", "", tree.PlainFile()});
    }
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

// Shows the chooser with its list drawn through the style, which records the texts it draws; true
// once it is exposed and laid out.
bool ShowRecordingTexts(QWidget* chooser, TextRecordingStyle* style)
{
    List(chooser)->setStyle(style);
    chooser->show();
    if (!QTest::qWaitForWindowExposed(chooser))
        return false;
    SettleLayouts();
    return true;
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

// What the list paints in a row's place: the text its style is handed for the item.
TextRecordingStyle::DrawnText Painted(QListWidget* list, TextRecordingStyle& style, int row)
{
    style.Clear();
    list->viewport()->grab();
    const QRect place = list->visualItemRect(list->item(row));
    for (const TextRecordingStyle::DrawnText& drawn : style.Drawn()) {
        if (drawn.itemRect == place)
            return drawn;
    }
    ADD_FAILURE() << "row " << row << " was not painted";
    return {};
}

// The painted text fits the room the style gives it, so the style draws it as it is.
testing::AssertionResult FitsItsRoom(const QListWidget* list, const TextRecordingStyle::DrawnText& drawn)
{
    const int width = list->fontMetrics().horizontalAdvance(drawn.text);
    if (width <= drawn.textRect.width())
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << '"' << drawn.text.toStdString() << "\" is " << width << " px wide in "
                                       << drawn.textRect.width() << " px";
}

// `shown` is `entry` with the middle of its name elided: it keeps the name's beginning and end, and
// the port whole.
testing::AssertionResult KeepsBothEndsOfTheName(const QString& entry, const QString& shown)
{
    const qsizetype portStart = entry.lastIndexOf(QStringLiteral(" (COM"));
    const QString name = entry.left(portStart);
    const QString port = entry.mid(portStart);
    const qsizetype ellipsis = shown.indexOf(QChar(0x2026));
    const QString head = shown.left(ellipsis);
    const QString tail = shown.mid(ellipsis + 1, shown.size() - ellipsis - 1 - port.size());
    if (portStart > 0 && ellipsis > 0 && shown.endsWith(port) && !tail.isEmpty() && name.startsWith(head) &&
        name.endsWith(tail))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << '"' << shown.toStdString() << "\" is not \"" << entry.toStdString()
                                       << "\" with the middle of its name elided";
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
    TextRecordingStyle style;
    SerialPortChooserDialog chooser(0, nullptr, tree.Roots());
    ASSERT_TRUE(ShowRecordingTexts(&chooser, &style));
    QListWidget* list = List(&chooser);
    const int pixels = QFontInfo(chooser.font()).pixelSize();
    const auto expectWhole = [&]() {
        for (const std::string& cut : CutTexts(&chooser))
            ADD_FAILURE() << cut;
        for (int row = 0; row < list->count(); ++row) {
            const QString text = list->item(row)->text();
            SCOPED_TRACE(text.toStdString());
            const TextRecordingStyle::DrawnText painted = Painted(list, style, row);
            EXPECT_EQ(text, painted.text);
            EXPECT_TRUE(FitsItsRoom(list, painted));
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
        const TextRecordingStyle::DrawnText painted = Painted(list, style, row);
        EXPECT_TRUE(painted.text.endsWith(QStringLiteral(" (COM%1)").arg(101 + row))) << painted.text.toStdString();
        EXPECT_TRUE(KeepsBothEndsOfTheName(list->item(row)->text(), painted.text));
        EXPECT_TRUE(FitsItsRoom(list, painted));
        EXPECT_LE(PortEntryDelegate::EntryWidth(list, painted.text), list->visualItemRect(list->item(row)).width());
    }
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(SaveShot(&chooser, QStringLiteral("port-chooser-narrowed-%1px.png").arg(pixels)));
}

// When the adapter whose name is wider than the screen comes: before the chooser opens, or while
// it is shown (placed for the shorter entries, away from the screen's left edge).
enum class WideAdapterArrival { BeforeOpening, WhileShown };

void PrintTo(WideAdapterArrival arrival, std::ostream* out)
{
    *out << (arrival == WideAdapterArrival::BeforeOpening ? "BeforeOpening" : "WhileShown");
}

class WideAdapterTest : public PortOptionsTest, public testing::WithParamInterface<WideAdapterArrival> {};

// An adapter whose name is wider than the screen (a USB product name may have 126 characters):
// the dialog takes the screen's width and stays on the screen, and the entry loses the middle of
// its name, never its COM number.
TEST_P(WideAdapterTest, TheChooserTakesTheScreensWidthAndTheEntryKeepsItsComNumber)
{
    std::string product;
    while (product.size() < 126)
        product += "Wide Adapter ";
    product.resize(126);
    const bool whileShown = GetParam() == WideAdapterArrival::WhileShown;
    AddAdapter("ttyUSB1", LongProduct);
    if (!whileShown)
        AddAdapter("ttyUSB0", product);
    TextRecordingStyle style;
    SerialPortChooserDialog chooser(0, nullptr, tree.Roots());
    ASSERT_TRUE(ShowRecordingTexts(&chooser, &style));
    QListWidget* list = List(&chooser);
    const QRect screen = chooser.screen()->availableGeometry();
    if (whileShown) {
        ASSERT_GT(chooser.frameGeometry().left(), screen.left());
        AddAdapter("ttyUSB0", product);
        ASSERT_TRUE(QTest::qWaitFor([&]() { return list->count() == 2; }, 5000));
        SettleLayouts();
    }
    ASSERT_GT(PortEntryDelegate::EntryWidth(list, list->item(0)->text()), screen.width());
    EXPECT_TRUE(screen.contains(chooser.frameGeometry()))
        << "frame " << testing::PrintToString(chooser.frameGeometry()) << " on " << testing::PrintToString(screen);
    EXPECT_GE(chooser.frameGeometry().width(), screen.width() - 1);

    const TextRecordingStyle::DrawnText painted = Painted(list, style, 0);
    EXPECT_TRUE(painted.text.startsWith(QStringLiteral("Wide Adapter"))) << painted.text.toStdString();
    EXPECT_TRUE(KeepsBothEndsOfTheName(list->item(0)->text(), painted.text));
    EXPECT_TRUE(FitsItsRoom(list, painted));
    EXPECT_LE(PortEntryDelegate::EntryWidth(list, painted.text), list->visualItemRect(list->item(0)).width());
    const TextRecordingStyle::DrawnText whole = Painted(list, style, 1);
    EXPECT_EQ(list->item(1)->text(), whole.text);
    EXPECT_TRUE(FitsItsRoom(list, whole));
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    for (const std::string& cut : CutTexts(&chooser))
        ADD_FAILURE() << cut;
    EXPECT_TRUE(SaveShot(&chooser,
                         QStringLiteral("port-chooser-wider-than-screen-%1-%2px.png")
                             .arg(whileShown ? QStringLiteral("arriving") : QStringLiteral("at-opening"))
                             .arg(QFontInfo(chooser.font()).pixelSize())));
}

INSTANTIATE_TEST_SUITE_P(Arrivals, WideAdapterTest,
                         testing::Values(WideAdapterArrival::BeforeOpening, WideAdapterArrival::WhileShown),
                         [](const testing::TestParamInfo<WideAdapterArrival>& info) {
                             return testing::PrintToString(info.param);
                         });

// Entries elided to a width keep their port.
TEST(PortEntryElision, KeepsThePortAndCutsTheNameInTheMiddle)
{
    const QFontMetrics metrics(QApplication::font());
    const QString entry = QString::fromLatin1(LongProduct) + QStringLiteral(" (COM300)");
    EXPECT_EQ(entry, PortEntryDelegate::Elided(entry, metrics, metrics.horizontalAdvance(entry)));
    for (int width : {metrics.horizontalAdvance(entry) - 1, 200, 120,
                      metrics.horizontalAdvance(QStringLiteral("X\u2026 (COM300)"))}) {
        SCOPED_TRACE(width);
        const QString shown = PortEntryDelegate::Elided(entry, metrics, width);
        EXPECT_TRUE(shown.endsWith(QStringLiteral(" (COM300)"))) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
        EXPECT_LE(metrics.horizontalAdvance(shown), width);
        if (width >= 120) {
            EXPECT_TRUE(KeepsBothEndsOfTheName(entry, shown));
        }
    }
    // Too narrow for the port and an ellipsis: what fits of the port alone.
    const QString port = PortEntryDelegate::Elided(entry, metrics, 30);
    EXPECT_LE(metrics.horizontalAdvance(port), 30);
    EXPECT_FALSE(port.contains(QStringLiteral("Bridge"))) << port.toStdString();
    // Texts without a port are elided in the middle.
    EXPECT_LE(
        metrics.horizontalAdvance(PortEntryDelegate::Elided(QStringLiteral("No ports found at all"), metrics, 50)), 50);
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
