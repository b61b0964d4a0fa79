/*
 * Drives a KorvanelCardWidget through its public methods and its Options menu against card rigs
 * from the test support, and checks what it shows and what reaches the card. Each test makes the
 * window through the fixture inside a KeyRecordingHost and feeds it snapshots. The modal dialogs
 * the window opens are answered by DriveModals steps such as ChooseFile and TakeBoxText, taken in
 * the order the dialogs appear. Saving and loading use real files in a QTemporaryDir. The rig
 * records the commands and writes it received, so a refusal can be shown to leave the card
 * untouched. Resetting the host destroys the window it parents before that case's rig leaves
 * scope.
 */
#include "app/cardwindow/KorvanelCardWidget.h"
#include "app/cardwindow/iopoint/IoPointWidget.h"
#include "app/widgets/ScopedWaitCursor.h"
#include "card/CardConfigFile.h"
#include "card/KorvanelCardType.h"
#include "card/KorvanelCommsCommon.h"
#include "tests/app/support/CardWindowTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using Bytes = std::vector<unsigned char>;
// QMessageBox::Ok as an int constant, handed to the message box steps as the button they press.
constexpr int Ok = QMessageBox::Ok;

// Returns an empty QString when Child yields no label, so a missing label fails the comparison
// instead of dereferencing null.
QString LabelText(QWidget* window, const char* name)
{
    QLabel* label = Child<QLabel>(window, name);
    return label ? label->text() : QString();
}

// The "<unreadable>" marker makes a missing or unopenable file fail a byte comparison visibly
// rather than look like an empty file.
QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// ASSERT in a void helper only returns from this helper, so gtest records the failure and the
// calling test goes on.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(bytes.size(), file.write(bytes));
}

// A card window inside a host that records the keys it passes on; the window goes before the
// card rigs of the test, which are declared first.
class CardWindowTest : public testing::Test {
protected:
    // Assigning host destroys any previous host and, through Qt parenting, the previous window,
    // before the new pair is made at 837x448. The returned pointer is borrowed and stays valid
    // only while host lives. The rig passed in must outlive the window, which is why looping tests
    // reset host before their rig leaves scope.
    KorvanelCardWidget* MakeWindow(ModbusMasterDatalink* modbus)
    {
        host = std::make_unique<KeyRecordingHost>();
        host->resize(837, 448);
        window = new KorvanelCardWidget(modbus, host.get());
        window->resize(837, 448);
        return window;
    }

    // Runs before any member is destroyed, so the window is gone before a rig declared in a
    // derived fixture goes away.
    void TearDown() override { host.reset(); }

    // Owns the window through Qt parenting; window below is only a raw view into it.
    std::unique_ptr<KeyRecordingHost> host;
    KorvanelCardWidget* window = nullptr;
};

// ---- Display

TEST_F(CardWindowTest, FirstSnapshotPicksTitleDetailsAndPageByCardType)
{
    struct Case {
        int cardType;
        std::uint16_t serial;
        const char* title;
        const char* page;
        const char* scrollArea;
        const char* details;
    };
    // Type 3 is the only case on the tabbed page. The serials include 0 and 60001, which is above
    // the signed 16-bit range, so the title must print them as unsigned numbers.
    const Case cases[] = {
        {1, 4711, "Korvanel Input Card - Serial Number 4711", "singlePage", "detailsContainerSingle",
         "InputCardDetailsWidget"},
        {2, 7, "Korvanel Output Card - Serial Number 7", "singlePage", "detailsContainerSingle",
         "OutputCardDetailsWidget"},
        {3, 60001, "DMT-KEBO 730 - Serial Number 60001", "tabsPage", "detailsContainerTabbed",
         "OutputCardDetailsWidget"},
        {4, 0, "DMT-KEBO-61F3X - Serial Number 0", "singlePage", "detailsContainerSingle", "OutputCardDetailsWidget"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cardType);
        ConfigCardRig rig(c.cardType);
        MakeWindow(&rig.modbus);
        // A freshly made window reports type 0 until its first snapshot arrives.
        EXPECT_EQ(0, window->GetCardType());
        CardSnapshot snapshot = MakeSnapshot(c.cardType);
        snapshot.serialNumber = c.serial;
        snapshot.hardwareRevision = 12;
        window->UpdateFromSnapshot(snapshot);

        EXPECT_EQ(c.cardType, window->GetCardType());
        EXPECT_EQ(QString::fromLatin1(c.title), LabelText(window, "titleLabel"));
        EXPECT_EQ("12", LabelText(window, "hardwareRevisionLabel"));
        auto* stack = Child<QStackedWidget>(window, "stackedWidget");
        EXPECT_EQ(c.page, stack->currentWidget()->objectName());
        auto* area = Child<QScrollArea>(window, c.scrollArea);
        ASSERT_NE(nullptr, area->widget());
        EXPECT_STREQ(c.details, area->widget()->metaObject()->className());
        // Only the tabbed layout has the tab widget, and its first tab, I/O, is selected after the
        // first snapshot.
        if (c.cardType == 3) {
            auto* tabs = Child<QTabWidget>(window, "tabWidget");
            EXPECT_EQ(0, tabs->currentIndex());
            EXPECT_EQ("I/O", tabs->tabText(0));
            EXPECT_EQ("Control Setup", tabs->tabText(1));
        }

        // Title and revision are latched; the details widget stays the same.
        QWidget* details = area->widget();
        // Serial 999 and revision 13 must not reach the labels, which keep the first snapshot's
        // values 12 and c.serial.
        snapshot.serialNumber = 999;
        snapshot.hardwareRevision = 13;
        window->UpdateFromSnapshot(snapshot);
        EXPECT_EQ(QString::fromLatin1(c.title), LabelText(window, "titleLabel"));
        EXPECT_EQ("12", LabelText(window, "hardwareRevisionLabel"));
        EXPECT_EQ(details, area->widget());
        // Destroys this case's window before the rig declared in the loop body leaves scope.
        host.reset();
    }
}

// Counts the layout requests a widget is sent.
class LayoutRequestCount : public QObject {
public:
    // The counter is declared after the widget it watches, so it is destroyed first and the filter
    // never outlives its target.
    explicit LayoutRequestCount(QWidget* widget) { widget->installEventFilter(this); }
    int seen = 0;

protected:
    // Returns false so every event, layout requests included, still reaches the widget and its
    // layout.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::LayoutRequest)
            ++seen;
        return false;
    }
};

// A card window lays out itself alone, whatever changes it: another window's layout waits for that
// window's own turn of the event loop.
TEST_F(CardWindowTest, LaysOutItsOwnWindowAloneAfterAnUpdate)
{
    struct Case {
        const char* name;
        std::function<void(KorvanelCardWidget&)> change;
    };
    // Two ways to change the card window: a new snapshot with a longer supply voltage, and a user
    // edit signalled by the first IoPointWidget. The edit also sets the supply label directly, so
    // the window has wider text to fit.
    const Case cases[] = {
        {"new snapshot",
         [](KorvanelCardWidget& card) {
             CardSnapshot snapshot = MakeSnapshot(Korvanel::InputCard);
             snapshot.supplyVoltage = 123.4;
             card.UpdateFromSnapshot(snapshot);
         }},
        {"row changed by the user",
         [](KorvanelCardWidget& card) {
             card.findChild<QLabel*>(QStringLiteral("supplyVoltageLabel"))->setText(QStringLiteral("123.4"));
             emit card.findChild<IoPointWidget*>()->ChangedByTheUser();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedCardRig rig;
        KorvanelCardWidget* card = MakeWindow(&rig.modbus);
        // The window gets its first content before it is shown, so the change below starts from a
        // window that is already laid out.
        card->ShowSnapshot(MakeSnapshot(Korvanel::InputCard));
        host->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
        QWidget other;
        auto* otherLabel = new QLabel(QStringLiteral("short"), &other);
        (new QVBoxLayout(&other))->addWidget(otherLabel);
        other.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
        // Lets both windows settle so layout requests from showing them are delivered before
        // counting starts.
        QTest::qWait(50);
        auto* supply = Child<QLabel>(card, "supplyVoltageLabel");
        ASSERT_NE(supply, nullptr);
        // Counting starts only here, so only requests that follow the change below are seen.
        const LayoutRequestCount otherRequests(&other);

        // Gives the other window a layout request posted for its own turn of the event loop. If
        // the card window's change delivered posted events or activated layouts of other windows,
        // the count would be nonzero when the change returns.
        otherLabel->setText(QStringLiteral("a text that the other window lays out in its own turn"));
        c.change(*card);
        EXPECT_EQ(0, otherRequests.seen) << "the card window laid out another window";
        // The label being wide enough right after the call shows that the card window laid itself
        // out synchronously.
        EXPECT_GE(supply->width(), supply->fontMetrics().horizontalAdvance(supply->text()))
            << "the card window did not lay itself out";
        // Once the event loop runs, the other window's own request must arrive within 2000 ms.
        EXPECT_TRUE(QTest::qWaitFor([&]() { return otherRequests.seen > 0; }, 2000))
            << "the other window lost its turn";
        host.reset();
    }
}

TEST_F(CardWindowTest, UnknownCardTypeCreatesNothing)
{
    // 0, 5 and -1 all fall outside types 1 to 4, the types the first test shows the window
    // knowing.
    for (int cardType : {0, 5, -1}) {
        SCOPED_TRACE(cardType);
        ConfigCardRig rig;
        MakeWindow(&rig.modbus);
        // A valid type-4 snapshot with only its type replaced, so the type is the sole reason for
        // refusal.
        CardSnapshot snapshot = MakeSnapshot(4);
        snapshot.cardType = cardType;
        // The refusal must come out as a std::exception with exactly this message; returning
        // normally counts as a failure.
        try {
            window->UpdateFromSnapshot(snapshot);
            ADD_FAILURE() << "no error";
        } catch (const std::exception& e) {
            EXPECT_STREQ("invalid card type", e.what());
        }
        // After the refusal the window keeps its initial state: type 0, its initial content
        // widgets in both scroll areas, and the initial title text.
        EXPECT_EQ(0, window->GetCardType());
        EXPECT_EQ("widget_3", Child<QScrollArea>(window, "detailsContainerSingle")->widget()->objectName());
        EXPECT_EQ("scrollAreaWidgetContents",
                  Child<QScrollArea>(window, "detailsContainerTabbed")->widget()->objectName());
        EXPECT_EQ("Korvanel Output Card - Serial Number XXXXXXXX", LabelText(window, "titleLabel"));
        host.reset();
    }
}

TEST_F(CardWindowTest, FooterAndHealthFollowEverySnapshotAsPlainText)
{
    struct Case {
        std::string version;
        bool calibrated;
        bool healthy;
        float volts;
        QString firmwareText;
        QString voltsText;
        QString healthText;
    };
    // Supply volts are shown with one decimal: 23.96 becomes 24.0, 0.04 becomes 0.0 and 11.24
    // becomes 11.2. The third version holds a non-ASCII byte and HTML tags that must appear
    // literally. The empty version leaves only the " - NOT calibrated" suffix. Health shows FAULT
    // when healthy is false.
    const Case cases[] = {
        {"3.12", true, true, 24.0f, "3.12 - calibrated", "24.0", "HEALTHY"},
        {"3.12", false, false, 23.96f, "3.12 - NOT calibrated", "24.0", "FAULT"},
        {"V\xe9<b>1</b>", true, true, 0.04f, QString::fromLatin1("V\xe9<b>1</b> - calibrated"), "0.0", "HEALTHY"},
        {"", false, true, 11.24f, " - NOT calibrated", "11.2", "HEALTHY"},
    };
    // One window serves every case; the first snapshot fixes its type, so the loop exercises only
    // the per-snapshot footer and health update.
    ConfigCardRig rig;
    MakeWindow(&rig.modbus);
    window->UpdateFromSnapshot(MakeSnapshot(4));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firmwareText.toStdString());
        CardSnapshot snapshot = MakeSnapshot(4);
        snapshot.versionText = c.version;
        snapshot.calibrated = c.calibrated;
        snapshot.healthy = c.healthy;
        snapshot.supplyVoltage = c.volts;
        window->UpdateFromSnapshot(snapshot);
        EXPECT_EQ(c.firmwareText, LabelText(window, "firmwareVersionLabel"));
        EXPECT_EQ(c.voltsText, LabelText(window, "supplyVoltageLabel"));
        EXPECT_EQ(c.healthText, LabelText(window, "healthyLabel"));
    }
    // Plain text format is what keeps the tags in the third version from being rendered as markup.
    EXPECT_EQ(Qt::PlainText, Child<QLabel>(window, "firmwareVersionLabel")->textFormat());
}

TEST_F(CardWindowTest, OptionsMenuOffersSaveThenLoad)
{
    ConfigCardRig rig;
    MakeWindow(&rig.modbus);
    auto* button = Child<QPushButton>(window, "menuButton");
    EXPECT_EQ("Options", button->text());
    ASSERT_NE(nullptr, button->menu());
    const QList<QAction*> actions = button->menu()->actions();
    // Exactly two actions, in this order; the round-trip test triggers save by index 0 and load by
    // index 1.
    ASSERT_EQ(2, actions.size());
    EXPECT_EQ("Save card config to file", actions[0]->text());
    EXPECT_EQ("Set card config from file", actions[1]->text());
    EXPECT_TRUE(actions[0]->shortcut().isEmpty());
    EXPECT_TRUE(actions[1]->shortcut().isEmpty());
}

// ---- Scroll position

// The card window shown so tall that its details need no scrolling until it is made smaller.
class CardWindowScrollTest : public CardWindowTest {
protected:
    // Tall enough that no details page needs vertical scrolling, so every bar's maximum starts at
    // 0.
    static constexpr int Tall = 6000;

    // Builds the window, gives it its first snapshot and shows it at Tall height. It then
    // processes events so the scroll areas hold their settled range before a test sets a position.
    void ShowCard(int cardType)
    {
        MakeWindow(&rig.modbus);
        window->UpdateFromSnapshot(MakeSnapshot(cardType));
        host->resize(837, Tall);
        window->resize(837, Tall);
        host->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
        QApplication::processEvents();
    }
    // Shrinks only the window, leaving the host tall, and processes events so layouts and scroll
    // ranges update before the next check.
    void ResizeWindow(int height)
    {
        window->resize(837, height);
        QApplication::processEvents();
    }
    QScrollBar* Bar(const char* area) { return Child<QScrollArea>(window, area)->verticalScrollBar(); }

    // Declared in the derived fixture, so it is destroyed after the inherited TearDown has removed
    // the host and its window.
    ConfigCardRig rig;
};

TEST_F(CardWindowScrollTest, PendingPositionIsAppliedOnceAtTheFirstRange)
{
    ShowCard(1);
    QScrollBar* bar = Bar("detailsContainerSingle");
    ASSERT_EQ(0, bar->maximum());
    // With no range yet, the position is held pending, and GetScrollPos still reports the bar's
    // own 0.
    window->SetScrollPos(QPoint(40, 300));
    EXPECT_EQ(QPoint(0, 0), window->GetScrollPos());

    // The first nonzero range applies the pending y clamped to the maximum. For example, a maximum
    // of 200 leaves the bar at 200 rather than 300.
    ResizeWindow(448);
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(std::min(300, bar->maximum()), bar->value());
    EXPECT_EQ(QPoint(0, bar->value()), window->GetScrollPos()) << "the horizontal part is never applied";

    // Later range changes leave the bar where the user put it.
    bar->setValue(10);
    ResizeWindow(300);
    EXPECT_EQ(10, bar->value());
}

TEST_F(CardWindowScrollTest, PositionWithARangeIsAppliedAtOnceAndZeroNeedsNothing)
{
    ShowCard(1);
    QScrollBar* bar = Bar("detailsContainerSingle");
    // A zero position while there is no range leaves nothing pending, so the range that appears
    // next keeps the bar at 0.
    window->SetScrollPos(QPoint(0, 0));
    ResizeWindow(448);
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(0, bar->value());

    // With a range already present, the position is applied within the call itself instead of
    // being deferred.
    window->SetScrollPos(QPoint(0, 25));
    EXPECT_EQ(25, bar->value());
    // Nothing is pending any more, so the next range change keeps the 25 just set.
    ResizeWindow(300);
    EXPECT_EQ(25, bar->value());
}

TEST_F(CardWindowScrollTest, TabbedCardScrollsItsTabbedArea)
{
    // Card type 3 uses the tabbed scroll area; a height of 250 is low enough to give its bar a
    // range.
    ShowCard(3);
    QScrollBar* bar = Bar("detailsContainerTabbed");
    ASSERT_EQ(0, bar->maximum());
    window->SetScrollPos(QPoint(0, 50));
    ResizeWindow(250);
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(std::min(50, bar->maximum()), bar->value());
    EXPECT_EQ(bar->value(), window->GetScrollPos().y());
}

// ---- Wait cursor

TEST(ScopedWaitCursorTest, ShowsTheWaitCursorForItsScopeAlsoWhenAnErrorPasses)
{
    // Requires no override cursor at the start, so a cursor left over by another test fails here
    // instead of masking this one.
    ASSERT_EQ(nullptr, QApplication::overrideCursor());
    try {
        ScopedWaitCursor waitCursor;
        ASSERT_NE(nullptr, QApplication::overrideCursor());
        EXPECT_EQ(Qt::WaitCursor, QApplication::overrideCursor()->shape());
        // Thrown while the guard is alive; the check after the catch proves its destructor removed
        // the cursor during unwinding.
        throw std::runtime_error("passing");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(nullptr, QApplication::overrideCursor());
}

// ---- Saving the configuration

// A step that checks the file dialog and picks the file (nullptr: cancels).
ModalDriver::Step ChooseFile(const QString* path, QString* title, bool* readOnly)
{
    return [=](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        // Any other modal is closed and marked through title, so the caller's title check reports
        // the mismatch instead of the driver waiting on a dialog it cannot answer.
        if (!dialog) {
            *title = QStringLiteral("<not a file dialog>");
            modal->close();
            return;
        }
        *title = dialog->windowTitle();
        *readOnly = dialog->testOption(QFileDialog::ReadOnly);
        EXPECT_EQ(QStringList({"Data Files (*.dat)", "All Files (*)"}), dialog->nameFilters());
        if (!path) {
            dialog->reject();
            return;
        }
        dialog->selectFile(*path);
        // Queued: the dialog's accept may ask about overwriting, a modal of its own for the next step.
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    };
}

TEST_F(CardWindowTest, SimulatedCardRefusesTheConfigurationSoSaveShowsItsErrorAndNoDialog)
{
    SimulatedCardRig rig;
    MakeWindow(&rig.modbus);
    // The snapshot comes from a real gather on the simulated card, so the window shows what that
    // card reports.
    window->UpdateFromSnapshot(GatherSnapshot(rig.modbus));
    std::string cardError;
    {
        // Reads the configuration directly first, to learn the exact error text this card
        // produces; the window's warning must carry the same text.
        KorvanelCommsCommon comms(&rig.modbus);
        boost::future<Bytes> read = comms.ReadConfig();
        try {
            read.get();
        } catch (const std::exception& e) {
            cardError = e.what();
        }
    }
    ASSERT_FALSE(cardError.empty());

    QString text;
    bool cursorRestored = false;
    bool warning = false;
    // The only modal is the warning. Its step also records whether the wait cursor was already
    // gone when the box appeared.
    EXPECT_TRUE(DriveModals({[&](QWidget* modal) {
                                cursorRestored = QApplication::overrideCursor() == nullptr;
                                warning = IsBox(modal, QMessageBox::Warning);
                                TakeBoxText(&text, Ok)(modal);
                            }},
                            [&]() { window->SaveCardConfigToFile(); }));
    EXPECT_TRUE(warning);
    EXPECT_EQ("Failed to save card configuration: " + QString::fromStdString(cardError), text);
    EXPECT_TRUE(cursorRestored);
}

// A saved file read back into another card of the same type through the window's menu.
TEST_F(CardWindowTest, SavedFileRoundTripsIntoAnotherCard)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("card.dat");
    // The file is expected to carry the first reply's four bytes followed by the later reply's
    // two, in that order.
    const Bytes config = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};

    ConfigCardRig source;
    source.card.SetConfigReplies({0x11, 0x22, 0x33, 0x44}, {{0x55, 0x66}});
    source.card.SetNote(26, "abc"); // output 2
    MakeWindow(&source.modbus);
    window->UpdateFromSnapshot(MakeSnapshot(4));
    QString saveTitle;
    bool saveReadOnly = false;
    // The save is started through the menu's first action, the path a user takes.
    EXPECT_TRUE(DriveModals({ChooseFile(&path, &saveTitle, &saveReadOnly)},
                            [&]() { Child<QPushButton>(window, "menuButton")->menu()->actions()[0]->trigger(); }));
    EXPECT_EQ("Enter filename to save config to", saveTitle);
    EXPECT_TRUE(saveReadOnly);

    // Resize(24, 24) gives 24 input and 24 output notes. The card's note 26 lands in outputs[2]
    // because the 24 input notes come before it: 24 + 2 = 26.
    CardConfigFile::Notes notes;
    notes.Resize(24, 24);
    notes.outputs[2] = "abc";
    // Build gives the exact bytes expected on disk for type 4, this config and these notes.
    const Bytes expected = CardConfigFile::Build(4, config, notes);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(expected.data()), static_cast<qsizetype>(expected.size())),
              ReadFile(path));
    // Drops the source window before a new one is made on the target rig.
    host.reset();

    ConfigCardRig target;
    MakeWindow(&target.modbus);
    window->UpdateFromSnapshot(MakeSnapshot(4));
    QString openTitle, question, info;
    bool openReadOnly = true;
    bool noIsDefault = false;
    // Starts true, so the check below passes only if the info step actually ran and found no key.
    bool refreshedBeforeInfoClosed = true;
    bool cursorRestored = false;
    // Three modals in order: the open dialog, the overwrite question answered Yes, and the success
    // box.
    EXPECT_TRUE(DriveModals({ChooseFile(&path, &openTitle, &openReadOnly),
                             [&](QWidget* modal) {
                                 auto* box = qobject_cast<QMessageBox*>(modal);
                                 noIsDefault = box && box->defaultButton() == box->button(QMessageBox::No);
                                 TakeBoxText(&question, QMessageBox::Yes)(modal);
                             },
                             [&](QWidget* modal) {
                                 // Processes events while the success box is still open. No key
                                 // may reach the host yet, because the refresh must follow only
                                 // after the box closes.
                                 cursorRestored = QApplication::overrideCursor() == nullptr;
                                 QApplication::processEvents();
                                 refreshedBeforeInfoClosed = !host->keys.empty();
                                 TakeBoxText(&info, Ok)(modal);
                             }},
                            [&]() { Child<QPushButton>(window, "menuButton")->menu()->actions()[1]->trigger(); }));
    EXPECT_EQ("Choose file", openTitle);
    EXPECT_FALSE(openReadOnly);
    EXPECT_EQ("Proceeding will overwrite configuration data in the card, with the contents of the file:\n\n" + path +
                  "\n\nAre you sure?",
              question);
    EXPECT_TRUE(noIsDefault);
    EXPECT_EQ("Card configuration successfully updated.\n\nAll displayed data will now be refreshed.", info);
    EXPECT_TRUE(cursorRestored);
    EXPECT_FALSE(refreshedBeforeInfoClosed);

    // The target got all six config bytes and output 2's note, while a note absent from the file
    // comes back empty.
    EXPECT_EQ(config, target.card.UploadedConfig());
    EXPECT_EQ("abc", target.card.Note(26));
    EXPECT_EQ("", target.card.Note(0));

    // The posted F5 reaches the main window (here the host) once events run.
    QApplication::processEvents();
    // Exactly one F5 with no modifier, so the refresh is posted once.
    ASSERT_EQ(1u, host->keys.size());
    EXPECT_EQ(Qt::Key_F5, host->keys[0]);
    EXPECT_EQ(Qt::NoModifier, host->modifiers[0]);
}

TEST_F(CardWindowTest, CancellingOrAnsweringNoChangesNothing)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("card.dat");
    ConfigCardRig source;
    source.card.SetConfigReplies({1, 2, 3, 4}, {});
    MakeWindow(&source.modbus);
    QString title;
    bool readOnly = false;
    // Cancelling the save dialog must create no file at all.
    EXPECT_TRUE(DriveModals({ChooseFile(nullptr, &title, &readOnly)}, [&]() { window->SaveCardConfigToFile(); }));
    EXPECT_EQ("Enter filename to save config to", title);
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
    host.reset();

    // A hand-written file for the load below, which is cancelled at the overwrite question.
    WriteFile(path, QByteArray("\x02\x04\x04\x00\x00\x00\x01\x02\x03\x04\x00\x00\x00\x00", 14));
    ConfigCardRig target;
    MakeWindow(&target.modbus);
    // First load: the file dialog itself is cancelled.
    EXPECT_TRUE(DriveModals({ChooseFile(nullptr, &title, &readOnly)}, [&]() { window->SetCardConfigFromFile(); }));
    QString question;
    // Second load: a file is chosen and the overwrite question is answered No.
    EXPECT_TRUE(DriveModals({ChooseFile(&path, &title, &readOnly), TakeBoxText(&question, QMessageBox::No)},
                            [&]() { window->SetCardConfigFromFile(); }));
    EXPECT_FALSE(question.isEmpty());
    // Neither load sent a command or a write to the card, and no refresh key reaches the host.
    EXPECT_TRUE(target.card.Commands().empty());
    EXPECT_EQ(0u, target.card.WriteCount());
    QApplication::processEvents();
    EXPECT_TRUE(host->keys.empty());
}

// Writes beyond this size fail for the scope's life (EFBIG instead of the signal).
class FileSizeLimit {
public:
    // Ignores SIGXFSZ first, so a write past the limit fails with EFBIG instead of ending the
    // process. It then lowers only the soft limit and keeps the hard limit read by getrlimit.
    explicit FileSizeLimit(rlim_t bytes)
    {
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous);
        rlimit limited = previous;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    // Restores the limit before the handler, so a write between the two steps cannot raise SIGXFSZ
    // under the default action.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }

private:
    // Limit and handler saved at construction and put back by the destructor.
    rlimit previous{};
    void (*previousHandler)(int);
};

TEST_F(CardWindowTest, FailedSaveSaysSoAndKeepsTheFileItWouldReplace)
{
    QTemporaryDir dir;
    ConfigCardRig rig;
    // Ten 200-byte replies give 2000 bytes on top of the first reply, well past the 1024-byte
    // limit set below, so the file write fails partway.
    rig.card.SetConfigReplies({1, 2, 3, 4}, std::vector<Bytes>(10, Bytes(200, 0xAB))); // beyond the limit below
    MakeWindow(&rig.modbus);

    const QString existing = dir.filePath("old.dat");
    const QByteArray oldContent("previous configuration");
    WriteFile(existing, oldContent);
    // The parent directories do not exist, so the file cannot even be created.
    const QString missingDir = dir.filePath("no/such/dir/card.dat");

    struct Case {
        const char* name;
        QString path;
        bool limitFileSize;
    };
    const Case cases[] = {
        {"write fails part way", existing, true},
        {"directory missing", missingDir, false},
    };
    QString confirmation;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString title, text;
        bool readOnly = false;
        std::unique_ptr<FileSizeLimit> limit;
        // Steps in order: the file dialog, then the dialog's own overwrite question only when the
        // chosen file exists, then the error box.
        std::vector<ModalDriver::Step> steps = {ChooseFile(&c.path, &title, &readOnly)};
        if (QFileInfo::exists(c.path))
            steps.push_back(TakeBoxText(&confirmation, QMessageBox::Yes)); // the dialog's own question
        steps.push_back([&](QWidget* modal) {
            limit.reset(); // only the save runs under the limit
            TakeBoxText(&text, Ok)(modal);
        });
        EXPECT_TRUE(DriveModals(steps, [&]() {
            // Only the partial-write case runs under the limit. It is set inside the action so it
            // covers the save alone.
            if (c.limitFileSize)
                limit = std::make_unique<FileSizeLimit>(1024);
            window->SaveCardConfigToFile();
        }));
        // Resets again in case no error box appeared, so no later code runs under the limit.
        limit.reset();
        EXPECT_EQ("Cannot write to file: " + c.path, text);
    }
    // The existing file keeps its old content, and no temporary or new file is left beside it.
    EXPECT_EQ(oldContent, ReadFile(existing));
    EXPECT_EQ(QStringList({"old.dat"}), QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot));
}

// ---- Loading the configuration: refusals

TEST_F(CardWindowTest, FilesThatCannotBeConfigurationsAreRefusedWithNothingWrittenToTheCard)
{
    QTemporaryDir dir;
    const QString empty = dir.filePath("empty.dat");
    WriteFile(empty, QByteArray());
    const QString tooShort = dir.filePath("short.dat");
    WriteFile(tooShort, QByteArray("\x02\x04\x00\x00\x00", 5));
    const QString tooLarge = dir.filePath("large.dat");
    const QString largest = dir.filePath("largest.dat");
    // One file one byte over MaxConfigFileBytes and one exactly at it: the first is refused by
    // size, and the second passes the size check only to be refused for its content.
    for (const auto& [path, size] : {std::pair{tooLarge, KorvanelCardWidget::MaxConfigFileBytes + 1},
                                     std::pair{largest, KorvanelCardWidget::MaxConfigFileBytes}}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(static_cast<qint64>(size))); // sparse zeros
    }
    const QString subdir = dir.filePath("folder.dat");
    // A directory and a FIFO, both named like data files. Opening the FIFO for reading would block
    // until a writer appears.
    ASSERT_TRUE(QDir().mkdir(subdir));
    const QString fifo = dir.filePath("fifo.dat");
    ASSERT_EQ(0, mkfifo(QFile::encodeName(fifo).constData(), 0600));

    struct Case {
        const char* name;
        QString path;
        QString reason;
    };
    const Case cases[] = {
        {"empty", empty, "not enough data to be valid"},
        {"too short", tooShort, "not enough data to be valid"},
        {"too large", tooLarge, "file too large to be a card configuration"},
        {"largest size is read", largest, "data format version is not a known value - from newer software or corrupt?"},
        {"directory", subdir, "not a regular file"},
        {"fifo", fifo, "not a regular file"},
        {"missing", dir.filePath("missing.dat"), "cannot open file"},
    };

    // Should the GUI thread block on the FIFO, a writer ends the wait so the test fails instead of hanging.
    std::promise<void> finished;
    // Set only if the guard had to open the FIFO, which happens only after its 30-second wait runs
    // out while a reader may be blocked.
    std::atomic<bool> unblocked{false};
    // Waits up to 30 seconds for the cases to finish. On timeout it opens the FIFO for writing,
    // which releases a reader blocked on it.
    std::thread fifoGuard([&, done = finished.get_future()]() {
        if (done.wait_for(std::chrono::seconds(30)) == std::future_status::ready)
            return;
        unblocked = true;
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY);
        if (fd >= 0)
            ::close(fd);
    });

    ConfigCardRig rig;
    MakeWindow(&rig.modbus);
    // Each case must end in one warning box with the load prefix and its reason, and the wait
    // cursor must be gone by the time the box shows.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString text;
        bool cursorRestored = false;
        EXPECT_TRUE(DriveModals({[&](QWidget* modal) {
                                    cursorRestored = QApplication::overrideCursor() == nullptr;
                                    EXPECT_TRUE(IsBox(modal, QMessageBox::Warning));
                                    TakeBoxText(&text, Ok)(modal);
                                }},
                                [&]() { window->DoSetCardConfig(c.path); }));
        EXPECT_EQ("Failed to update card configuration: " + c.reason, text);
        EXPECT_TRUE(cursorRestored);
    }
    // Wakes the guard thread before joining it; without this the join would wait the full 30
    // seconds.
    finished.set_value();
    fifoGuard.join();
    EXPECT_FALSE(unblocked) << "the FIFO was opened";
    // No refusal sent any command or write to the card.
    EXPECT_TRUE(rig.card.Commands().empty());
    EXPECT_EQ(0u, rig.card.WriteCount());
    QApplication::processEvents();
    EXPECT_TRUE(host->keys.empty()) << "no refresh after a refusal";
}

TEST_F(CardWindowTest, CardCheckErrorsOfTheRestoreCarryTheLoadPrefix)
{
    QTemporaryDir dir;
    ConfigCardRig inputCard(1);
    // A well-formed file built for type 4 while the rig presents type 1, so only the card-type
    // check can refuse it.
    const Bytes fourCardFile = CardConfigFile::Build(4, {1, 2, 3, 4}, CardConfigFile::Notes{});
    const QString path = dir.filePath("four.dat");
    WriteFile(
        path,
        QByteArray(reinterpret_cast<const char*>(fourCardFile.data()), static_cast<qsizetype>(fourCardFile.size())));
    MakeWindow(&inputCard.modbus);
    QString text;
    EXPECT_TRUE(DriveModals({TakeBoxText(&text, Ok)}, [&]() { window->DoSetCardConfig(path); }));
    EXPECT_EQ("Failed to update card configuration: config data is for a different type of card (input vs output etc)",
              text);
    // The type check refuses before any write reaches the card.
    EXPECT_EQ(0u, inputCard.card.WriteCount());
}

} // namespace
