#include "app/cardwindow/KorvanelCardWidget.h"
#include "tests/app/support/MainWindowTestSupport.h"
#include "tests/app/support/ModalDriver.h"
#include "tests/support/PtyPair.h"
#include "tests/support/PtySlaveBridge.h"
#include "tests/support/ScriptedCard.h"

#include <QChildEvent>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

namespace {

const QString CardFoundOnCom101 = QStringLiteral("Using COM101, card found, gathering data...");

// Sees the gather's result arrive at the window (the queued call after "card found", before it is
// handled) and counts the card windows the window makes.
class WindowWatch : public QObject {
public:
    explicit WindowWatch(KorvanelDiagnostics& window) : m_window(window) { window.installEventFilter(this); }
    ~WindowWatch() override { m_window.removeEventFilter(this); }

    std::function<void()> onResultArriving;
    bool resultArrived = false;
    int cardWindowsMade = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MetaCall && !resultArrived && StatusText(m_window) == CardFoundOnCom101) {
            resultArrived = true;
            if (onResultArriving)
                onResultArriving();
        }
        if (event->type() == QEvent::ChildPolished &&
            qobject_cast<KorvanelCardWidget*>(static_cast<QChildEvent*>(event)->child()))
            ++cardWindowsMade;
        return false;
    }

private:
    KorvanelDiagnostics& m_window;
};

template <typename T>
T* Find(QWidget* in, const char* name)
{
    return in ? in->findChild<T*>(QLatin1String(name)) : nullptr;
}

void ChoosePort(QWidget* chooser, int port)
{
    auto* list = Find<QListWidget>(chooser, "portsList");
    for (int i = 0; list && i < list->count(); ++i) {
        if (list->item(i)->data(Qt::UserRole).toInt() == port)
            list->setCurrentItem(list->item(i));
    }
    QTest::mousePress(Find<QPushButton>(chooser, "okButton"), Qt::LeftButton); // "Ok" acts on press
}

enum class Change { InTheChooser, ToAutomatic };
enum class OnCom102 { Card, Silence };

struct PortChangeCase {
    const char* name;
    Change change;
    OnCom102 com102;
    // What the window ends with: a card window of this type, or else the status text.
    int cardType;
    QString statusText;
};

void PrintTo(const PortChangeCase& c, std::ostream* out)
{
    *out << c.name;
}

class PortChangeTest : public ::testing::TestWithParam<PortChangeCase> {};

// The card on COM101 (type 4, 48 points) is gathered while the port changes; the window must
// never build a card window from that gather.
TEST_P(PortChangeTest, AGatherOfTheOldPortNeverShowsItsCard)
{
    const PortChangeCase& c = GetParam();
    ClearSettings();
    StoreSetting(QStringLiteral("MainWindow"), QStringLiteral("preferredPortNum"), 101);
    PtySlaveBridge oldCard(std::make_shared<ScriptedCard>(4, 6));
    PtySlaveBridge newCard(std::make_shared<ScriptedCard>(1, 6));
    PtyPair silentLine;
    FakeSerialTree tree;
    tree.AddPort({"ttyUSB0", true, "FT232R", "FTDI", "", oldCard.SlavePath()});
    tree.AddPort({"ttyUSB1", true, "FT232R", "FTDI", "",
                  c.com102 == OnCom102::Card ? newCard.SlavePath() : silentLine.SlavePath()});

    TestMainWindow window(tree.Roots());
    window.show();
    WindowWatch watch(window);
    if (c.change == Change::InTheChooser) {
        // The gather ends while the chooser runs its own event loop, so its card window is held;
        // then another port is confirmed.
        bool heldWithoutACardWindow = false;
        ModalDriver driver({[&](QWidget* chooser) {
                               if (WaitFor([&] { return watch.resultArrived; }, 30000))
                                   heldWithoutACardWindow = CardWindow(window) == nullptr;
                               ChoosePort(chooser, 102);
                           }},
                           40000);
        QTest::mouseClick(Find<QPushButton>(window.centralWidget(), "choosePortButton"), Qt::LeftButton);
        EXPECT_TRUE(driver.AllStepsRan());
        EXPECT_FALSE(driver.TimedOut());
        EXPECT_TRUE(heldWithoutACardWindow);
    } else {
        // The result is on its way to the window when the user asks for automatic selection.
        watch.onResultArriving = [&] {
            QTest::mouseClick(Find<QRadioButton>(window.centralWidget(), "autoSelectRadio"), Qt::LeftButton);
        };
        EXPECT_TRUE(WaitFor([&] { return watch.resultArrived; }, 30000));
    }
    // Whatever the window held or had on its way has run by now.
    EXPECT_EQ(CardWindow(window), nullptr);
    EXPECT_EQ(watch.cardWindowsMade, 0);

    if (c.cardType != 0) {
        ASSERT_TRUE(WaitForCardWindow(window, 30000)) << StatusText(window).toStdString();
        EXPECT_EQ(CardWindow(window)->GetCardType(), c.cardType);
        EXPECT_EQ(watch.cardWindowsMade, 1);
    } else {
        EXPECT_TRUE(WaitFor([&] { return StatusText(window) == c.statusText; }, 10000))
            << StatusText(window).toStdString();
        EXPECT_EQ(watch.cardWindowsMade, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, PortChangeTest,
    ::testing::Values(PortChangeCase{"ChooserToAPortWithAnotherCard", Change::InTheChooser, OnCom102::Card, 1,
                                     QString()},
                      PortChangeCase{"ChooserToASilentPort", Change::InTheChooser, OnCom102::Silence, 0,
                                     QStringLiteral("Using COM102, waiting for card...")},
                      PortChangeCase{"AutomaticWithTwoAdapters", Change::ToAutomatic, OnCom102::Card, 0,
                                     QStringLiteral("Many ports available - manual choice needed")}),
    [](const ::testing::TestParamInfo<PortChangeCase>& info) { return std::string(info.param.name); });

} // namespace
