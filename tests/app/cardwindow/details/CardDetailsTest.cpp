/*
 * Tests the two details widgets a card window embeds, one for input cards and one for the
 * output-card types. The row tests check that the first snapshot builds one IoPointWidget per
 * input and output in a packed vertical layout and that later snapshots add none. The summary test
 * feeds snapshots and checks the watchdog and override labels. The SimulatedCardDetails fixture
 * edits delays and clears overrides through real mouse clicks against the simulated card. It reads
 * registers back through KorvanelCommsCommon and counts write frames on the link.
 */
#include "app/cardwindow/details/InputCardDetailsWidget.h"
#include "app/cardwindow/details/OutputCardDetailsWidget.h"
#include "app/cardwindow/iopoint/IoPointWidget.h"
#include "card/KorvanelCommsCommon.h"
#include "tests/app/support/CardWindowTestSupport.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>

namespace {

using Bytes = std::vector<unsigned char>;
// Button code handed to the message box steps.
constexpr int Ok = QMessageBox::Ok;

// The rows in the order of their layout, as their name label shows them ("Input\n1").
QStringList RowNames(QLayout* layout)
{
    QStringList names;
    for (int i = 0; i < layout->count(); ++i) {
        QWidget* row = layout->itemAt(i)->widget();
        // Layout items without an IoPointWidget, such as spacers whose widget is null, are skipped
        // so that only rows count.
        if (!qobject_cast<IoPointWidget*>(row))
            continue;
        auto* name = row->findChild<QLabel*>("ioPointNameLabel");
        names << (name ? name->text() : QStringLiteral("<unnamed>"));
    }
    return names;
}

// Inputs first, then outputs, each numbered from 1. For example, (1, 2) gives "Input\n1",
// "Output\n1", "Output\n2".
QStringList ExpectedNames(unsigned inputs, unsigned outputs)
{
    QStringList names;
    for (unsigned i = 1; i <= inputs; ++i)
        names << QStringLiteral("Input\n%1").arg(i);
    for (unsigned i = 1; i <= outputs; ++i)
        names << QStringLiteral("Output\n%1").arg(i);
    return names;
}

// Rows are packed tightly: a vertical layout with spacing 1 and no margins.
void ExpectBareLayout(QLayout* layout)
{
    ASSERT_NE(nullptr, layout);
    EXPECT_TRUE(qobject_cast<QVBoxLayout*>(layout));
    EXPECT_EQ(1, layout->spacing());
    EXPECT_EQ(QMargins(0, 0, 0, 0), layout->contentsMargins());
}

// Colour of the widget's background role in one palette group.
QColor Background(QWidget* widget, QPalette::ColorGroup group)
{
    return widget->palette().color(group, widget->backgroundRole());
}

// Checks all three groups, so a colour set only for the active group is caught.
void ExpectBackgroundEverywhere(QWidget* widget, const QColor& colour)
{
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        EXPECT_EQ(colour, Background(widget, group)) << "group " << group;
}

// ---- Rows

TEST(CardDetailsRows, InputCardStacksSixteenInputsOnItself)
{
    ConfigCardRig rig(1);
    InputCardDetailsWidget details(&rig.modbus, nullptr);
    EXPECT_EQ(1, details.GetCardType());
    details.UpdateFromSnapshot(MakeSnapshot(1));
    ExpectBareLayout(details.layout());
    // Only direct children count, so the rows sit on the widget itself rather than in a nested
    // container.
    EXPECT_EQ(16, details.findChildren<IoPointWidget*>(Qt::FindDirectChildrenOnly).size());
    EXPECT_EQ(ExpectedNames(16, 0), RowNames(details.layout()));
    // A second identical snapshot must add no rows: even the recursive search still finds exactly
    // 16.
    details.UpdateFromSnapshot(MakeSnapshot(1));
    EXPECT_EQ(16, details.findChildren<IoPointWidget*>().size());
}

TEST(CardDetailsRows, OutputDetailsStackInputsThenOutputsOnceFromTheFirstSnapshot)
{
    struct Case {
        int cardType;
        unsigned inputs;
        unsigned outputs;
    };
    // Type 2 has outputs only, type 3 six inputs and nine outputs, and type 4 24 of each; inputs
    // are listed before outputs.
    for (const Case& c : {Case{2, 0, 16}, Case{3, 6, 9}, Case{4, 24, 24}}) {
        SCOPED_TRACE(c.cardType);
        ConfigCardRig rig(c.cardType);
        OutputCardDetailsWidget details(&rig.modbus, c.cardType, nullptr);
        EXPECT_EQ(c.cardType, details.GetCardType());
        details.UpdateFromSnapshot(MakeSnapshot(c.cardType));
        QWidget* items = Child<QWidget>(&details, "itemsContainer");
        ExpectBareLayout(items->layout());
        EXPECT_EQ(static_cast<int>(c.inputs + c.outputs),
                  items->findChildren<IoPointWidget*>(Qt::FindDirectChildrenOnly).size());
        EXPECT_EQ(ExpectedNames(c.inputs, c.outputs), RowNames(items->layout()));
        // A repeat snapshot keeps the row count unchanged anywhere below the widget.
        details.UpdateFromSnapshot(MakeSnapshot(c.cardType));
        EXPECT_EQ(static_cast<int>(c.inputs + c.outputs), details.findChildren<IoPointWidget*>().size());
    }
}

// ---- Watchdog and overrides rows

TEST(CardDetailsSummary, WatchdogStateDelaysAndOverrideCount)
{
    struct Case {
        std::uint16_t busOff;
        std::uint16_t remaining;
        bool triggered;
        std::vector<unsigned> overridden;
        QString state;
        QColor colour;
        QString busOffText;
        QString remainingText;
        QString count;
        bool clearEnabled;
    };
    // A zero bus-off delay shows Disabled in white even though triggered is set. Override index
    // 23, the last of 24, still counts as one. In these cases the Clear button is enabled exactly
    // when the count is above zero.
    const Case cases[] = {
        {5, 12, true, {0, 1, 2}, "TRIGGERED", QColor(255, 0, 0), "5 seconds", "12 seconds", "3", true},
        {0, 0, true, {}, "Disabled", Qt::white, "0 seconds", "0 seconds", "0", false},
        {5, 12, true, {23}, "TRIGGERED", QColor(255, 0, 0), "5 seconds", "12 seconds", "1", true},
        {5, 65535, false, {}, "Healthy", Qt::white, "5 seconds", "65535 seconds", "0", false},
    };
    ConfigCardRig rig;
    OutputCardDetailsWidget details(&rig.modbus, 4, nullptr);
    auto* state = Child<QLabel>(&details, "watchdogStateLabel");
    // Before any snapshot the state reads Unknown. The label and its container both fill their
    // background, the container in white in every group.
    EXPECT_EQ("Unknown", state->text());
    EXPECT_TRUE(state->autoFillBackground());
    auto* container = Child<QWidget>(&details, "nonItemsContainer");
    EXPECT_TRUE(container->autoFillBackground());
    ExpectBackgroundEverywhere(container, Qt::white);

    // In this order each case also follows a different state: red turns white again.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state.toStdString() + " " + c.busOffText.toStdString());
        // Each case starts from a fresh MakeSnapshot, so overrides set by an earlier case do not
        // carry over.
        CardSnapshot snapshot = MakeSnapshot(4);
        snapshot.watchdogDelayUntilBusOff = c.busOff;
        snapshot.watchdogDelayUntilRemainingOff = c.remaining;
        snapshot.watchdogTriggered = c.triggered;
        for (unsigned i : c.overridden)
            snapshot.overrideActive[i] = true;
        details.UpdateFromSnapshot(snapshot);
        EXPECT_EQ(c.state, state->text());
        ExpectBackgroundEverywhere(state, c.colour);
        EXPECT_EQ(c.busOffText, Child<QLabel>(&details, "watchdogDelayUntilBusOff")->text());
        EXPECT_EQ(c.remainingText, Child<QLabel>(&details, "watchdogDelayUntilRemainingOff")->text());
        EXPECT_EQ(c.count, Child<QLabel>(&details, "numOverridenLabel")->text());
        EXPECT_EQ(c.clearEnabled, Child<QPushButton>(&details, "clearAllOverridesButton")->isEnabled());
    }
}

// ---- Edits against the simulated card

std::size_t CountWrites(const std::vector<Bytes>& frames)
{
    // Counts frames whose Modbus function writes: 5 and 6 write a single coil or register, 15 and
    // 16 write several.
    std::size_t n = 0;
    for (const Bytes& frame : frames) {
        const unsigned f = FrameFunction(frame);
        n += f == 5 || f == 6 || f == 15 || f == 16 ? 1 : 0;
    }
    return n;
}

// The simulated card's details, shown, from a real gather.
class SimulatedCardDetails : public testing::Test {
protected:
    // Sets the delays to 30 and 7 before gathering, so labels and read-backs start from known
    // values. The counts are reset last so setup traffic is not counted.
    void SetUp() override
    {
        {
            KorvanelCommsCommon comms(&rig.modbus);
            comms.SetWatchdogDelayUntilBusOff(30).get();
            comms.SetWatchdogDelayUntilRemainingOff(7).get();
        }
        details = std::make_unique<OutputCardDetailsWidget>(&rig.modbus, 4, nullptr);
        details->UpdateFromSnapshot(GatherSnapshot(rig.modbus));
        details->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(details.get()));
        rig.link.ResetCounts();
    }
    void TearDown() override { details.reset(); }

    // Reads one delay straight from the card; busOff chooses which of the two.
    unsigned short Holding(bool busOff)
    {
        KorvanelCommsCommon comms(&rig.modbus);
        return busOff ? comms.GetWatchdogDelayUntilBusOff().get() : comms.GetWatchdogDelayUntilRemainingOff().get();
    }
    std::vector<bool> OverrideFlags()
    {
        KorvanelCommsCommon comms(&rig.modbus);
        return comms.GetOverrideActiveFlags().get();
    }
    // Clicks the centre of the named child, as a user would.
    void Click(const char* name)
    {
        QWidget* target = Child<QWidget>(details.get(), name);
        QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->rect().center());
    }

    SimulatedCardRig rig;
    std::unique_ptr<OutputCardDetailsWidget> details;
};

// A step that checks the value dialog's prompt and start value, then enters text and presses OK
// (nullptr: Cancel).
ModalDriver::Step EnterValue(QString* prompt, QString* start, const char* text)
{
    return [=](QWidget* modal) {
        auto* promptLabel = modal->findChild<QLabel*>("promptLabel");
        *prompt = promptLabel ? promptLabel->text() : QString();
        *start = ModalDriver::LineText(modal);
        if (!text) {
            ModalDriver::Press(modal, QDialogButtonBox::Cancel);
            return;
        }
        ModalDriver::SetLineText(modal, QString::fromLatin1(text));
        ModalDriver::Press(modal, QDialogButtonBox::Ok);
    };
}

TEST_F(SimulatedCardDetails, DelayEditsWriteTheRegisterOrNothing)
{
    struct Case {
        const char* label;
        const char* entered; // nullptr: cancel
        const char* infoBox;
        unsigned short busOff;
        unsigned short remaining;
    };
    // 65535 is the largest value accepted. 65536 and 70000 get "Invalid value." and leave the
    // register unchanged, and cancelling writes nothing. Each case starts from the card state the
    // previous case left.
    const Case cases[] = {
        {"watchdogDelayUntilBusOff", "45", nullptr, 45, 7},
        {"watchdogDelayUntilRemainingOff", "12", nullptr, 45, 12},
        {"watchdogDelayUntilBusOff", "0", nullptr, 0, 12},
        {"watchdogDelayUntilBusOff", "65535", nullptr, 65535, 12},
        {"watchdogDelayUntilBusOff", "65536", "Invalid value.", 65535, 12},
        {"watchdogDelayUntilRemainingOff", "70000", "Invalid value.", 65535, 12},
        {"watchdogDelayUntilRemainingOff", nullptr, nullptr, 65535, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.label) + " " + (c.entered ? c.entered : "cancel"));
        const bool busOff = std::string(c.label) == "watchdogDelayUntilBusOff";
        const QString shown = Child<QLabel>(details.get(), c.label)->text();
        QString prompt, start, info;
        std::vector<ModalDriver::Step> steps = {EnterValue(&prompt, &start, c.entered)};
        if (c.infoBox)
            steps.push_back(TakeBoxText(&info, Ok));
        rig.link.ResetCounts();
        EXPECT_TRUE(DriveModals(steps, [&]() { Click(c.label); }));
        EXPECT_EQ(busOff ? "Enter delay until bus-off (0 to disable):"
                         : "Enter extra delay after which all outputs are turned off:",
                  prompt);
        // The label reads, for example, "45 seconds"; its first word is the value the dialog must
        // start from.
        EXPECT_EQ(shown.section(' ', 0, 0), start) << "starts from the shown delay";
        EXPECT_EQ(c.infoBox ? QString::fromLatin1(c.infoBox) : QString(), info);
        // One write frame only when a value was entered and accepted.
        const bool written = c.entered && !c.infoBox;
        EXPECT_EQ(written ? 1u : 0u, CountWrites(rig.link.Frames()));
        EXPECT_EQ(c.busOff, Holding(true));
        EXPECT_EQ(c.remaining, Holding(false));
        EXPECT_EQ(shown, Child<QLabel>(details.get(), c.label)->text()) << "the new delay shows at the next poll";
    }
}

TEST_F(SimulatedCardDetails, SilentCardGivesTheDelayWarningAfterTheReplyTimeout)
{
    // The link drops every frame, so the delay write has to wait out the reply timeout.
    rig.link.SwallowAll();
    QString prompt, start, warning;
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(DriveModals({EnterValue(&prompt, &start, "45"), TakeBoxText(&warning, Ok)},
                            [&]() { Click("watchdogDelayUntilBusOff"); }));
    EXPECT_GE(clock.elapsed(), qint64(ModbusMasterDatalink::ReplyTimeoutMs));
    EXPECT_EQ("Failed to change delay: No reply from node", warning);
    EXPECT_EQ("30 seconds", Child<QLabel>(details.get(), "watchdogDelayUntilBusOff")->text());
    // Restores replies before reading back the register, which still holds the 30 set in SetUp.
    rig.link.SwallowNone();
    EXPECT_EQ(30, Holding(true));
}

TEST_F(SimulatedCardDetails, ClearAllOverridesClearsEveryOutput)
{
    {
        // Overrides 0, 5 and 23 are set directly on the card, then gathered so the count shows 3.
        KorvanelCommsCommon comms(&rig.modbus);
        for (unsigned i : {0u, 5u, 23u})
            comms.SetOverrideActive(i, true).get();
    }
    details->UpdateFromSnapshot(GatherSnapshot(rig.modbus));
    EXPECT_EQ("3", Child<QLabel>(details.get(), "numOverridenLabel")->text());
    rig.link.ResetCounts();
    EXPECT_TRUE(DriveModals({}, [&]() { Click("clearAllOverridesButton"); }));
    // Clearing writes every one of the 24 outputs, not only the three that are active.
    EXPECT_EQ(24u, CountWrites(rig.link.Frames()));
    EXPECT_EQ(std::vector<bool>(24, false), OverrideFlags());
}

TEST_F(SimulatedCardDetails, ClearAllOverridesStopsAtTheFirstFault)
{
    {
        KorvanelCommsCommon comms(&rig.modbus);
        for (unsigned i = 0; i < 4; ++i)
            comms.SetOverrideActive(i, true).get();
    }
    details->UpdateFromSnapshot(GatherSnapshot(rig.modbus));
    ASSERT_TRUE(Child<QPushButton>(details.get(), "clearAllOverridesButton")->isEnabled());

    // The card does not answer the second output's write.
    std::atomic<int> coilWrites{0};
    // Drops only the second single-coil write. Output 0 is cleared, output 1 is left set, and
    // outputs 2 and 3 are never tried.
    rig.link.SwallowWhen([&](const Bytes& frame) { return FrameFunction(frame) == 5 && ++coilWrites == 2; });
    QString warning;
    EXPECT_TRUE(DriveModals({TakeBoxText(&warning, Ok)}, [&]() { Click("clearAllOverridesButton"); }));
    rig.link.SwallowNone();
    EXPECT_EQ("Failed to change overrides: No reply from node", warning);
    // The count stays at 2, so no write was sent after the unanswered one.
    EXPECT_EQ(2, coilWrites.load()) << "nothing after the fault";
    std::vector<bool> expected(24, false);
    expected[1] = expected[2] = expected[3] = true;
    EXPECT_EQ(expected, OverrideFlags());
}

} // namespace
