#include "app/cardwindow/KorvanelCardWidget.h"
#include "app/cardwindow/iopoint/IoPointWidget.h"
#include "app/core/HiddenKeySequenceRing.h"
#include "app/core/HiddenKeySequences.h"
#include "card/KorvanelRegisterMap.h"
#include "card/sim/BEXOCardSimulator.h"
#include "tests/app/support/MainWindowTestSupport.h"
#include "tests/app/support/ModalDriver.h"
#include "tests/support/ConfigMemoryCard.h"
#include "tests/support/PtyPair.h"
#include "tests/support/RecordingByteLink.h"
#include "tests/support/ScriptedCard.h"
#include "tests/support/ShotsFolder.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <boost/make_shared.hpp>
#include <boost/thread/thread.hpp>
#include <chrono>
#include <gtest/gtest.h>
#include <mutex>

namespace {

const StatusShown WaitingForCard{QStringLiteral("Using COM0, waiting for card..."), QString()};

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearSettings();
        HiddenKeySequenceRing::Process().Clear();
        BEXOCardSimulator::ResetNotesMemory();
    }
    void TearDown() override { BEXOCardSimulator::ResetNotesMemory(); }

    // A window whose "Simulate card" installs `card`, counting how often it was asked for.
    std::unique_ptr<TestMainWindow> WindowWithCard(boost::shared_ptr<ICommsInterface> card)
    {
        auto window = std::make_unique<TestMainWindow>(tree.Roots());
        window->SetSimulatedCardFactory([this, card]() {
            ++cardsMade;
            return card;
        });
        return window;
    }

    FakeSerialTree tree;
    int cardsMade = 0;
};

// ---- Status texts

struct ErrorStatusCase {
    const char* name;
    int firmwareLevel;
    // Answer taken over for the first read of every poll's changing part (supply voltage).
    boost::optional<ScriptedCard::Answer> supplyAnswer;
    QString text;
    bool hasToolTip;
};

void PrintTo(const ErrorStatusCase& c, std::ostream* out)
{
    *out << c.name;
}

class ErrorStatusTest : public MainWindowTest, public ::testing::WithParamInterface<ErrorStatusCase> {};

// Each error is shown until the next poll, which reads the card from scratch and says so.
TEST_P(ErrorStatusTest, ShowsTheErrorThenPollsAgain)
{
    const ErrorStatusCase& c = GetParam();
    auto card = boost::make_shared<ScriptedCard>(4, c.firmwareLevel);
    const auto supplyAnswer = c.supplyAnswer;
    card->SetScript([supplyAnswer](const ScriptedCard::Request& r) -> boost::optional<ScriptedCard::Answer> {
        if (r.function == 4 && r.Address() == KorvanelRegisters::SupplyMillivolts)
            return supplyAnswer;
        return boost::none;
    });
    auto window = WindowWithCard(card);
    StatusRecorder status(*window);
    ClickSimulate(*window);

    const StatusShown error{c.text, QString()};
    ASSERT_TRUE(WaitFor([&]() {
        for (std::size_t i = 0; i < status.Shown().size(); ++i) {
            const StatusShown& shown = status.Shown()[i];
            if (shown.text == c.text && !(shown == WaitingForCard)) {
                for (std::size_t j = i + 1; j < status.Shown().size(); ++j)
                    if (status.Shown()[j] == WaitingForCard)
                        return true;
            }
        }
        return false;
    })) << c.name;
    EXPECT_EQ(CardWindow(*window), nullptr);
    for (const StatusShown& shown : status.Shown()) {
        if (shown.text != c.text)
            continue;
        if (c.hasToolTip) {
            EXPECT_TRUE(shown.toolTip.startsWith(QStringLiteral("Last error: "))) << shown.toolTip.toStdString();
            EXPECT_GT(shown.toolTip.size(), QStringLiteral("Last error: ").size());
        } else {
            EXPECT_TRUE(shown.toolTip.isEmpty()) << shown.toolTip.toStdString();
        }
    }
}

ScriptedCard::Answer ExceptionReply(unsigned char code)
{
    ScriptedCard::Answer a;
    a.exceptionCode = code;
    return a;
}

ScriptedCard::Answer WrongByteCount()
{
    ScriptedCard::Answer a;
    a.replyData = {4, 0, 1, 0, 2}; // four bytes for the one register asked for
    return a;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorStatusTest,
    ::testing::Values(
        ErrorStatusCase{"ProtocolError", 6, WrongByteCount(), QStringLiteral("Invalid response from card"), true},
        ErrorStatusCase{"ExceptionReply", 6, ExceptionReply(4), QStringLiteral("Invalid response from card"), true},
        ErrorStatusCase{"FirmwareTooOld", 1, boost::none, QStringLiteral("Card firmware is too old"), false},
        ErrorStatusCase{"FirmwareTooNew", 7, boost::none,
                        QStringLiteral("Card firmware is too new - upgrade this PC application"), false}),
    [](const ::testing::TestParamInfo<ErrorStatusCase>& info) { return std::string(info.param.name); });

// A silent card: the timeout says "waiting for card" with no tooltip, and the card is read
// again from scratch at the next poll.
TEST_F(MainWindowTest, SilentCardKeepsWaitingAndIsReadAgain)
{
    auto card = boost::make_shared<ScriptedCard>(4, 6);
    card->SetScript([](const ScriptedCard::Request&) -> boost::optional<ScriptedCard::Answer> {
        ScriptedCard::Answer silent;
        silent.silent = true;
        return silent;
    });
    auto window = WindowWithCard(card);
    StatusRecorder status(*window);
    ClickSimulate(*window);
    ASSERT_TRUE(WaitFor([&]() { return card->RequestCount() >= 2; }));
    const ScriptedCard::Request first = card->Requests().front();
    // Each poll's one request times out; the next poll asks the card's first question again.
    ASSERT_TRUE(WaitFor([&]() { return card->RequestCount() >= 3; }, 5000));
    for (const ScriptedCard::Request& r : card->Requests()) {
        EXPECT_EQ(r.function, first.function);
        EXPECT_EQ(r.Address(), first.Address());
    }
    EXPECT_EQ(CardWindow(*window), nullptr);
    EXPECT_EQ(status.Shown().back(), WaitingForCard);
    for (const StatusShown& shown : status.Shown())
        EXPECT_TRUE(shown.toolTip.isEmpty());
}

// The texts of a link that is not open, and the poll that notices the port appear.
TEST_F(MainWindowTest, ClosedLinkTextsAndThePortAppearing)
{
    {
        ClearSettings();
        StoreSetting(QStringLiteral("MainWindow"), QStringLiteral("preferredPortNum"), 101);
        TestMainWindow fixed(tree.Roots());
        EXPECT_TRUE(
            WaitFor([&]() { return StatusText(fixed) == QStringLiteral("Waiting for COM101 to be available..."); }));
    }
    ClearSettings();
    PtyPair first;
    PtyPair second;
    {
        FakeSerialTree two;
        two.AddPort({"ttyUSB0", true, "FT232R", "FTDI", "", first.SlavePath()});
        two.AddPort({"ttyUSB1", true, "FT232R", "FTDI", "", second.SlavePath()});
        TestMainWindow many(two.Roots());
        EXPECT_TRUE(WaitFor(
            [&]() { return StatusText(many) == QStringLiteral("Many ports available - manual choice needed"); }));
    }

    TestMainWindow window(tree.Roots());
    ASSERT_TRUE(
        WaitFor([&]() { return StatusText(window) == QStringLiteral("Waiting for an available serial port..."); }));
    tree.AddPort({"ttyUSB0", true, "FT232R", "FTDI", "", first.SlavePath()});
    // The far end stays silent: the port is used, the card never answers.
    EXPECT_TRUE(WaitFor([&]() { return StatusText(window) == QStringLiteral("Using COM101, waiting for card..."); }));
    EXPECT_EQ(StatusLabel(window)->toolTip(), QString());
}

// A poll starts only once the previous one's result was handled, 250 ms after it.
TEST_F(MainWindowTest, PollingIsDrivenByCompletions)
{
    using Clock = std::chrono::steady_clock;
    struct Seen {
        Clock::time_point at;
        bool pollStart;
    };
    auto seen = std::make_shared<std::vector<Seen>>();
    auto seenMutex = std::make_shared<std::mutex>();
    auto card = boost::make_shared<ScriptedCard>(4, 6);
    bool cardShown = false;
    bool* shownFlag = &cardShown;
    card->SetScript(
        [seen, seenMutex, shownFlag](const ScriptedCard::Request& r) -> boost::optional<ScriptedCard::Answer> {
            std::lock_guard<std::mutex> lock(*seenMutex);
            if (!*shownFlag)
                return boost::none;
            seen->push_back({Clock::now(), r.function == 4 && r.Address() == KorvanelRegisters::SupplyMillivolts});
            // A slow card: one poll's reads take longer than the poll interval.
            boost::this_thread::sleep_for(boost::chrono::milliseconds(25));
            return boost::none;
        });
    auto window = WindowWithCard(card);
    ClickSimulate(*window);
    ASSERT_TRUE(WaitForCardWindow(*window));
    {
        std::lock_guard<std::mutex> lock(*seenMutex);
        cardShown = true;
    }
    ASSERT_TRUE(WaitFor(
        [&]() {
            std::lock_guard<std::mutex> lock(*seenMutex);
            int starts = 0;
            for (const Seen& s : *seen)
                starts += s.pollStart ? 1 : 0;
            return starts >= 4;
        },
        15000));
    ASSERT_NE(CardWindow(*window), nullptr);

    std::lock_guard<std::mutex> lock(*seenMutex);
    const auto interval = std::chrono::milliseconds(KorvanelDiagnostics::PollIntervalMs);
    int checkedStarts = 0;
    Clock::duration longestPoll{};
    std::size_t pollBegan = 0;
    for (std::size_t i = 1; i < seen->size(); ++i) {
        const auto gap = (*seen)[i].at - (*seen)[i - 1].at;
        if ((*seen)[i].pollStart) {
            // The timer may fire a little early (coarse timers), never during the poll.
            EXPECT_GE(gap, interval * 92 / 100) << "request " << i;
            ++checkedStarts;
            if ((*seen)[pollBegan].pollStart)
                longestPoll = std::max(longestPoll, (*seen)[i - 1].at - (*seen)[pollBegan].at);
            pollBegan = i;
        } else {
            // No pause of the poll interval's inside a poll (slack for a busy machine).
            EXPECT_LT(gap, 3 * interval) << "request " << i;
        }
    }
    EXPECT_GE(checkedStarts, 2);
    // The premise: a timer started at a poll's start would have fired inside it.
    EXPECT_GT(longestPoll, interval);
    cardShown = false;
}

// A result already on its way when its gatherer was replaced is dropped, not taken for the new
// gatherer's card (whose gather is still running).
TEST_F(MainWindowTest, StaleGatherResultIsDropped)
{
    auto window = WindowWithCard(boost::make_shared<BEXOCardSimulator>());
    auto* pollTimer = window->findChild<QTimer*>(QStringLiteral("pollTimer"));
    ASSERT_NE(pollTimer, nullptr);

    // Before the first result reaches the window, a reset replaces the gatherer and the next
    // poll has begun gathering the card again.
    struct Interceptor : QObject {
        std::function<void()> onFirstDelivery;
        int calls = 0;
        bool done = false;
        bool eventFilter(QObject*, QEvent* event) override
        {
            // The gather's "card found" call comes first, its result second.
            if (event->type() == QEvent::MetaCall && !done && ++calls == 2) {
                done = true;
                onFirstDelivery();
            }
            return false;
        }
    } interceptor;
    interceptor.onFirstDelivery = [&]() {
        EXPECT_EQ(CardWindow(*window), nullptr);
        window->ResetToBeginning(false, 1);
        pollTimer->stop();
        window->PollCard();
    };
    window->installEventFilter(&interceptor);

    ClickSimulate(*window);
    ASSERT_TRUE(WaitFor([&]() { return interceptor.done; }, 20000));
    window->removeEventFilter(&interceptor);
    EXPECT_EQ(CardWindow(*window), nullptr);
    // The new gather's own result shows the card.
    ASSERT_TRUE(WaitForCardWindow(*window));
    EXPECT_EQ(CardWindow(*window)->GetCardType(), 4);
}

// A poll error under an open value dialog drops the card window only once the dialog has closed,
// and no poll runs meanwhile; a good poll during the dialog still updates the window.
TEST_F(MainWindowTest, ResetUnderAValueDialogWaitsForIt)
{
    auto card = boost::make_shared<ScriptedCard>(4, 6);
    auto supplyMillivolts = std::make_shared<std::atomic<int>>(24000);
    auto failing = std::make_shared<std::atomic<bool>>(false);
    auto supplyReads = std::make_shared<std::atomic<int>>(0);
    card->SetScript([=](const ScriptedCard::Request& r) -> boost::optional<ScriptedCard::Answer> {
        if (r.function != 4 || r.Address() != KorvanelRegisters::SupplyMillivolts)
            return boost::none;
        ++*supplyReads;
        ScriptedCard::Answer answer = *failing ? WrongByteCount() : ScriptedCard::Answer();
        if (!*failing) {
            const int mv = *supplyMillivolts;
            answer.replyData = {2, static_cast<unsigned char>(mv >> 8), static_cast<unsigned char>(mv & 0xFF)};
        }
        return answer;
    });
    auto window = WindowWithCard(card);
    window->show();
    ClickSimulate(*window);
    ASSERT_TRUE(WaitForCardWindow(*window));
    KorvanelCardWidget* cardWindow = CardWindow(*window);
    auto* supply = cardWindow->findChild<QLabel*>(QStringLiteral("supplyVoltageLabel"));
    auto* point = cardWindow->findChild<IoPointWidget*>();
    ASSERT_NE(supply, nullptr);
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(supply->text(), QStringLiteral("24.0"));

    bool updatedUnderDialog = false;
    bool errorPolled = false;
    int readsWhileHeld = -1;
    bool keptUnderDialog = false;
    ModalDriver driver({[&](QWidget* modal) {
                           *supplyMillivolts = 23500;
                           updatedUnderDialog =
                               WaitFor([&]() { return supply->text() == QStringLiteral("23.5"); }, 5000);
                           *failing = true;
                           const int before = *supplyReads;
                           errorPolled = WaitFor([&]() { return *supplyReads > before; }, 5000);
                           const int afterError = *supplyReads;
                           // Bounded look for a poll that must not come: the held reset alone restarts polling.
                           QTest::qWait(3 * KorvanelDiagnostics::PollIntervalMs);
                           readsWhileHeld = *supplyReads - afterError;
                           keptUnderDialog = CardWindow(*window) == cardWindow;
                           static_cast<QDialog*>(modal)->reject();
                       }},
                       20000);
    QTest::mouseClick(point->findChild<QLabel*>(QStringLiteral("labelLabel")), Qt::LeftButton);
    EXPECT_TRUE(driver.AllStepsRan());
    EXPECT_TRUE(updatedUnderDialog);
    EXPECT_TRUE(errorPolled);
    EXPECT_EQ(readsWhileHeld, 0);
    EXPECT_TRUE(keptUnderDialog);
    // Released once the click handler has returned.
    ASSERT_TRUE(WaitFor([&]() { return CardWindow(*window) == nullptr; }));
    EXPECT_NE(StatusLabel(*window), nullptr);
}

// Saving and loading through the program: the card that keeps a configuration stands in for the
// simulated one; after the load the main window reads the card again.
TEST_F(MainWindowTest, ConfigurationRoundTripThroughTheWindow)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("card.dat"));
    auto card = boost::make_shared<ConfigMemoryCard>(4, 6);
    card->SetConfigReplies({0x11, 0x22, 0x33, 0x44}, {{0x55, 0x66}});
    auto window = WindowWithCard(card);
    window->show();
    ClickSimulate(*window);
    ASSERT_TRUE(WaitForCardWindow(*window));
    QPointer<KorvanelCardWidget> cardWindow = CardWindow(*window);
    auto* menuButton = cardWindow->findChild<QPushButton*>(QStringLiteral("menuButton"));
    ASSERT_NE(menuButton, nullptr);
    ASSERT_NE(menuButton->menu(), nullptr);
    auto chooseFile = [&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->selectFile(path);
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    };
    {
        ModalDriver driver({chooseFile});
        menuButton->menu()->actions()[0]->trigger();
        EXPECT_TRUE(driver.AllStepsRan());
    }
    ASSERT_TRUE(QFileInfo::exists(path));
    EXPECT_TRUE(card->UploadedConfig().empty());

    QString info;
    {
        ModalDriver driver({chooseFile, [](QWidget* modal) { ModalDriver::Press(modal, QMessageBox::Yes); },
                            [&](QWidget* modal) {
                                if (auto* box = qobject_cast<QMessageBox*>(modal))
                                    info = box->text();
                                ModalDriver::Press(modal, QMessageBox::Ok);
                            }});
        menuButton->menu()->actions()[1]->trigger();
        EXPECT_TRUE(driver.AllStepsRan());
    }
    EXPECT_TRUE(info.startsWith(QStringLiteral("Card configuration successfully updated."))) << info.toStdString();
    EXPECT_EQ(card->UploadedConfig(), (std::vector<unsigned char>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66}));
    // The card window's F5 reaches the main window: the card is read again into a new window.
    ASSERT_TRUE(WaitFor([&]() { return cardWindow.isNull() && CardWindow(*window) != nullptr; }, 20000));
}

// ---- Keyboard

struct RefreshKeyCase {
    const char* name;
    Qt::KeyboardModifiers modifiers;
};

void PrintTo(const RefreshKeyCase& c, std::ostream* out)
{
    *out << c.name;
}

class RefreshKeyTest : public MainWindowTest, public ::testing::WithParamInterface<RefreshKeyCase> {};

// F5 with any modifiers drops the card window and reads the card again at once.
TEST_P(RefreshKeyTest, RereadsTheShownCard)
{
    auto window = WindowWithCard(boost::make_shared<BEXOCardSimulator>());
    ShowAndActivate(*window);
    // No card window yet: nothing happens.
    const QString before = StatusText(*window);
    TypeKey(*window, Qt::Key_F5, GetParam().modifiers);
    EXPECT_EQ(StatusText(*window), before);

    ClickSimulate(*window);
    ASSERT_TRUE(WaitForCardWindow(*window));
    QPointer<KorvanelCardWidget> first = CardWindow(*window);
    TypeKey(*window, Qt::Key_F5, GetParam().modifiers);
    EXPECT_EQ(CardWindow(*window), nullptr);
    ASSERT_TRUE(WaitFor([&]() { return first.isNull() && CardWindow(*window) != nullptr; }, 20000));
}

// The refresh says so until its immediate poll starts.
TEST_F(MainWindowTest, RefreshShowsRefreshing)
{
    auto window = WindowWithCard(boost::make_shared<BEXOCardSimulator>());
    ClickSimulate(*window);
    ASSERT_TRUE(WaitForCardWindow(*window));
    StatusRecorder status(*window);
    window->Refresh();
    EXPECT_EQ(CardWindow(*window), nullptr);
    EXPECT_EQ(StatusText(*window), QStringLiteral("Refreshing..."));
    // The new status page shows it from its first paint on.
    ASSERT_FALSE(status.Shown().empty());
    EXPECT_EQ(status.Shown().front(), (StatusShown{QStringLiteral("Refreshing..."), QString()}));
    EXPECT_TRUE(WaitFor([&]() {
        return status.ShownInOrder({QStringLiteral("Refreshing..."), QString()}, WaitingForCard);
    }));
    ASSERT_TRUE(WaitForCardWindow(*window));
}

INSTANTIATE_TEST_SUITE_P(Modifiers, RefreshKeyTest,
                         ::testing::Values(RefreshKeyCase{"Plain", Qt::NoModifier},
                                           RefreshKeyCase{"Shift", Qt::ShiftModifier},
                                           RefreshKeyCase{"Control", Qt::ControlModifier}),
                         [](const ::testing::TestParamInfo<RefreshKeyCase>& info) {
                             return std::string(info.param.name);
                         });

// Ctrl+F12 simulates a card, only while no card window shows; Ctrl+Shift+F12 does nothing.
TEST_F(MainWindowTest, ControlF12SimulatesACardOnlyWithoutCardWindow)
{
    auto window = WindowWithCard(boost::make_shared<BEXOCardSimulator>());
    ShowAndActivate(*window);
    TypeKey(*window, Qt::Key_F12, Qt::ControlModifier | Qt::ShiftModifier);
    TypeKey(*window, Qt::Key_F12);
    EXPECT_EQ(cardsMade, 0);
    TypeKey(*window, Qt::Key_F12, Qt::ControlModifier);
    EXPECT_EQ(cardsMade, 1);
    ASSERT_TRUE(WaitForCardWindow(*window));
    TypeKey(*window, Qt::Key_F12, Qt::ControlModifier);
    EXPECT_EQ(cardsMade, 1);
    EXPECT_NE(CardWindow(*window), nullptr);
}

void TypeSequence(KorvanelDiagnostics& window, const HiddenKeySequences::Sequence& keys, std::size_t from,
                  std::size_t to)
{
    for (std::size_t i = from; i < to; ++i)
        TypeKey(window, keys[i]);
}

// One key ring for the process: a sequence begun in one main window ends in the other; keys
// with modifiers and the modifier keys themselves neither complete nor break it; another plain
// key does.
TEST_F(MainWindowTest, CalibrationSequenceAcrossTwoWindows)
{
    TestMainWindow main(tree.Roots());
    TestMainWindow output(tree.Roots(), QStringLiteral("OutputWindow"));
    ShowAndActivate(main);
    TypeSequence(main, HiddenKeySequences::Calibration, 0, 2);
    ShowAndActivate(output);
    TypeSequence(output, HiddenKeySequences::Calibration, 2, 3);
    EXPECT_EQ(output.calibrationsOpened, 1);
    EXPECT_EQ(main.calibrationsOpened, 0);

    ShowAndActivate(main);
    TypeKey(main, HiddenKeySequences::Calibration[0]);
    TypeKey(main, Qt::Key_Shift, Qt::NoModifier);
    TypeKey(main, Qt::Key_X, Qt::ShiftModifier);
    TypeKey(main, Qt::Key_Control, Qt::NoModifier);
    TypeKey(main, Qt::Key_Y, Qt::ControlModifier);
    TypeKey(main, Qt::Key_CapsLock, Qt::NoModifier);
    TypeKey(main, Qt::Key_Z, Qt::AltModifier);
    TypeSequence(main, HiddenKeySequences::Calibration, 1, 3);
    EXPECT_EQ(main.calibrationsOpened, 1);

    TypeKey(main, HiddenKeySequences::Calibration[0]);
    TypeKey(main, Qt::Key_X);
    TypeSequence(main, HiddenKeySequences::Calibration, 1, 3);
    EXPECT_EQ(main.calibrationsOpened, 1);
    EXPECT_EQ(output.calibrationsOpened, 1);
}

// Polls begun, counted by their read of the supply voltage.
std::size_t PollsBegun(const RecordingByteLink& link)
{
    std::size_t polls = 0;
    for (const RecordingByteLink::Bytes& frame : link.Frames())
        polls += FrameFunction(frame) == 4 && FrameAddress(frame) == KorvanelRegisters::SupplyMillivolts ? 1 : 0;
    return polls;
}

// The simulated card refuses the build-date command: a warning says so and the program goes on.
TEST_F(MainWindowTest, BuildDateSequenceWarnsOnTheSimulatedCard)
{
    TestMainWindow output(tree.Roots(), QStringLiteral("OutputWindow"));
    // The simulated card behind a link that counts its frames; the link is dropped first.
    auto simulated = boost::make_shared<BEXOCardSimulator>();
    boost::shared_ptr<RecordingByteLink> link(new RecordingByteLink(*simulated),
                                              [simulated](RecordingByteLink* recording) { delete recording; });
    auto window = WindowWithCard(link);
    ShowAndActivate(*window);
    ClickSimulate(*window);
    ASSERT_TRUE(WaitForCardWindow(*window));

    QString text;
    int icon = -1;
    ModalDriver driver({[&](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            text = box->text();
            icon = box->icon();
            EXPECT_EQ(box->textFormat(), Qt::PlainText);
            EXPECT_TRUE(box->windowTitle().isEmpty());
        }
        ModalDriver::Press(modal, QMessageBox::Ok);
    }});
    // Begun in the other window, ended in the one with the card.
    ShowAndActivate(output);
    TypeSequence(output, HiddenKeySequences::BuildDate, 0, 1);
    ShowAndActivate(*window);
    TypeSequence(*window, HiddenKeySequences::BuildDate, 1, 3);
    EXPECT_TRUE(driver.AllStepsRan());
    EXPECT_FALSE(driver.TimedOut());
    EXPECT_TRUE(text.startsWith(QStringLiteral("Failed to get card software build date: "))) << text.toStdString();
    EXPECT_GT(text.size(), QStringLiteral("Failed to get card software build date: ").size());
    EXPECT_EQ(icon, QMessageBox::Warning);
    EXPECT_EQ(window->calibrationsOpened, 0);
    // Polling goes on: a whole poll begins after the warning, in the same card window.
    KorvanelCardWidget* shown = CardWindow(*window);
    ASSERT_NE(shown, nullptr);
    const std::size_t polls = PollsBegun(*link);
    EXPECT_TRUE(WaitFor([&]() { return PollsBegun(*link) >= polls + 2; }, 10000));
    EXPECT_EQ(CardWindow(*window), shown);
}

// ---- Settings and title

TEST_F(MainWindowTest, TitleCarriesMajorAndMinorVersion)
{
    TestMainWindow window(tree.Roots());
    EXPECT_TRUE(window.windowTitle().startsWith(QStringLiteral("Korvanel Diagnostics v")));
    EXPECT_TRUE(
        window.windowTitle().contains(QRegularExpression(QStringLiteral("^Korvanel Diagnostics v\\d+\\.\\d+$"))))
        << window.windowTitle().toStdString();
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_EQ(window.size(), QSize(458, 400));
}

QPoint CentredPosition(const QSize& size)
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    return available.topLeft() +
        QPoint((available.width() - size.width() + 1) / 2, (available.height() - size.height() + 1) / 2);
}

// No settings: the card window opens centred, 700 high; a simulated run keeps the stored
// port; closing writes the geometry only while a card shows.
TEST_F(MainWindowTest, DefaultsWhenAbsentAndWhatIsWritten)
{
    {
        TestMainWindow noCard(tree.Roots());
        noCard.close();
        EXPECT_TRUE(HasStoredSetting(QStringLiteral("MainWindow"), QStringLiteral("preferredPortNum")));
        EXPECT_EQ(StoredSetting(QStringLiteral("MainWindow"), QStringLiteral("preferredPortNum")).toInt(), 0);
        EXPECT_FALSE(HasStoredSetting(QStringLiteral("MainWindow"), QStringLiteral("pos")));
        EXPECT_FALSE(HasStoredSetting(QStringLiteral("MainWindow"), QStringLiteral("size")));
    }
    ClearSettings();
    StoreSetting(QStringLiteral("MainWindow"), QStringLiteral("preferredPortNum"), 101);
    auto window = WindowWithCard(boost::make_shared<BEXOCardSimulator>());
    window->show();
    ClickSimulate(*window);
    ASSERT_TRUE(WaitForCardWindow(*window));
    // Widened from the default to show the card's rows whole.
    EXPECT_EQ(window->height(), 700);
    EXPECT_GE(window->width(), 600);
    EXPECT_EQ(window->pos(), CentredPosition(window->size()));
    window->resize(740, 500);
    window->move(30, 40);
    window->close();
    EXPECT_EQ(StoredSetting(QStringLiteral("MainWindow"), QStringLiteral("preferredPortNum")).toInt(), 101);
    EXPECT_EQ(StoredSetting(QStringLiteral("MainWindow"), QStringLiteral("size")).toSize(), QSize(740, 500));
    EXPECT_EQ(StoredSetting(QStringLiteral("MainWindow"), QStringLiteral("pos")).toPoint(), window->pos());
    EXPECT_FALSE(HasStoredSetting(QStringLiteral("OutputWindow"), QStringLiteral("size")));
}

// A kept geometry is used; a kept position off every screen is replaced by centring.
TEST_F(MainWindowTest, KeptGeometryIsUsedWhenOnScreen)
{
    struct Case {
        QPoint stored;
        bool used;
    };
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    for (const Case& c :
         {Case{QPoint(50, 60), true}, Case{QPoint(screen.right() - 5, 60), false}, Case{QPoint(-4000, -4000), false}}) {
        ClearSettings();
        StoreSetting(QStringLiteral("MainWindow"), QStringLiteral("pos"), c.stored);
        StoreSetting(QStringLiteral("MainWindow"), QStringLiteral("size"), QSize(700, 450));
        auto window = WindowWithCard(boost::make_shared<BEXOCardSimulator>());
        window->show();
        ClickSimulate(*window);
        ASSERT_TRUE(WaitForCardWindow(*window));
        EXPECT_EQ(window->size(), QSize(700, 450));
        EXPECT_EQ(window->pos(), c.used ? c.stored : CentredPosition(QSize(700, 450))) << c.stored.x();
    }
}

// A stored port number that no device can have is the automatic choice; a valid one is waited for.
TEST_F(MainWindowTest, StoredPortNumbers)
{
    struct Case {
        QVariant stored;
        QString status;
    };
    const QString automatic = QStringLiteral("Waiting for an available serial port...");
    for (const Case& c : {Case{-1, automatic}, Case{0, automatic}, Case{5000, automatic}, Case{1000000, automatic},
                          Case{QStringLiteral("ttyUSB0"), automatic},
                          Case{101, QStringLiteral("Waiting for COM101 to be available...")},
                          Case{3, QStringLiteral("Waiting for COM3 to be available...")}}) {
        ClearSettings();
        StoreSetting(QStringLiteral("MainWindow"), QStringLiteral("preferredPortNum"), c.stored);
        TestMainWindow window(tree.Roots());
        EXPECT_TRUE(WaitFor([&]() { return StatusText(window) == c.status; }))
            << c.stored.toString().toStdString() << ": " << StatusText(window).toStdString();
    }
}

// Dropping a card window (F5) keeps its geometry in the settings at once.
TEST_F(MainWindowTest, DroppingTheCardWindowSavesItsGeometry)
{
    auto window = WindowWithCard(boost::make_shared<BEXOCardSimulator>());
    ShowAndActivate(*window);
    ClickSimulate(*window);
    ASSERT_TRUE(WaitForCardWindow(*window));
    window->resize(710, 520);
    window->Refresh();
    EXPECT_EQ(StoredSetting(QStringLiteral("MainWindow"), QStringLiteral("size")).toSize(), QSize(710, 520));
    EXPECT_FALSE(HasStoredSetting(QStringLiteral("MainWindow"), QStringLiteral("preferredPortNum")));
    ASSERT_TRUE(WaitForCardWindow(*window));
    EXPECT_EQ(window->size(), QSize(710, 520));
}

// The picture of the status page, for a look at it.
class MainWindowShots : public MainWindowTest {};

TEST_F(MainWindowShots, StatusPage)
{
    if (ShotsFolder().isEmpty())
        GTEST_SKIP() << "KORVANEL_SHOTS_DIR not set";
    TestMainWindow window(tree.Roots());
    window.show();
    ASSERT_TRUE(
        WaitFor([&]() { return StatusText(window) == QStringLiteral("Waiting for an available serial port..."); }));
    // The text may be there before the page is laid out around it: the picture shows what is painted.
    for (int round = 0; round < 20; ++round)
        QCoreApplication::processEvents();
    EXPECT_TRUE(SaveShot(&window, QStringLiteral("main-window-status.png")));
}

} // namespace
