#include "card/KorvanelSnapshotGatherer.h"

#include "card/KorvanelCommsCommon.h"
#include "card/sim/BEXOCardSimulator.h"
#include "comms/async/FutureThen.h"
#include "comms/modbus/ModbusMasterDatalink.h"
#include "tests/card/CardTestSupport.h"
#include "tests/support/ConfigMemoryCard.h"
#include "tests/support/RecordingByteLink.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>

namespace {

using Bytes = std::vector<unsigned char>;
constexpr std::chrono::seconds Patience(5);

std::size_t CountFrames(const std::vector<Bytes>& frames, unsigned function, unsigned address)
{
    std::size_t n = 0;
    for (const Bytes& frame : frames)
        n += FrameFunction(frame) == function && FrameAddress(frame) == address ? 1 : 0;
    return n;
}

std::size_t CountCommands(const std::vector<Bytes>& frames, int command)
{
    std::size_t n = 0;
    for (const Bytes& frame : frames)
        n += FrameHlwCommand(frame) == command ? 1 : 0;
    return n;
}

// The simulated card behind the real datalink, with every frame recorded.
class SimulatedCardGather : public ::testing::Test {
protected:
    void SetUp() override { BEXOCardSimulator::ResetNotesMemory(); }
    void TearDown() override { BEXOCardSimulator::ResetNotesMemory(); }

    BEXOCardSimulator card;
    RecordingByteLink link{card};
    ModbusMasterDatalink modbus{&link};
};

TEST_F(SimulatedCardGather, FirstPassReadsTheWholeCardAndLaterPassesOnlyTheDynamicPart)
{
    {
        KorvanelCommsCommon comms(&modbus);
        comms.SetIoNote(Korvanel::Output, 2, "abc").get();
    }
    link.ResetCounts();

    KorvanelSnapshotGatherer gatherer(&modbus);
    std::atomic<int> callbacks{0};
    gatherer.SetGatheringCallback([&]() { ++callbacks; });
    boost::future<void> first = gatherer.RefreshSnapshot();
    ASSERT_EQ("ok", Outcome(first));
    const std::size_t firstPassRequests = link.FrameCount();

    const CardSnapshot& s = gatherer.snapshot;
    EXPECT_EQ(4, s.cardType);
    EXPECT_EQ(6u, s.firmwareVersion);
    EXPECT_EQ("2.09", s.versionText);
    EXPECT_EQ(1u, s.hardwareRevision);
    EXPECT_EQ(0u, s.serialNumber);
    EXPECT_EQ(1u, s.reg909);
    EXPECT_EQ(24u, s.numInputs);
    EXPECT_EQ(24u, s.numOutputs);
    EXPECT_EQ(1, callbacks.load());
    EXPECT_FLOAT_EQ(24.0f, s.supplyVoltage);
    EXPECT_TRUE(s.healthy);
    EXPECT_TRUE(s.calibrated);

    EXPECT_EQ("Input 1", s.labels.inputs.at(0));
    EXPECT_EQ("Output 24", s.labels.outputs.at(23));
    EXPECT_EQ("abc", s.ioNotes.outputs.at(2));
    EXPECT_EQ("", s.ioNotes.outputs.at(3));

    auto sized = [&](const char* field, std::size_t inputs, std::size_t outputs) {
        EXPECT_EQ(24u, inputs) << field;
        EXPECT_EQ(24u, outputs) << field;
    };
    sized("labels", s.labels.inputs.size(), s.labels.outputs.size());
    sized("partNumbers", s.partNumbers.inputs.size(), s.partNumbers.outputs.size());
    sized("calibrationDates", s.calibrationDates.inputs.size(), s.calibrationDates.outputs.size());
    sized("ioNotes", s.ioNotes.inputs.size(), s.ioNotes.outputs.size());
    sized("offsets", s.offsets.inputs.size(), s.offsets.outputs.size());
    sized("profileIds", s.profileIds.inputs.size(), s.profileIds.outputs.size());
    sized("lowerLimits", s.lowerLimits.inputs.size(), s.lowerLimits.outputs.size());
    sized("upperLimits", s.upperLimits.inputs.size(), s.upperLimits.outputs.size());
    sized("values", s.values.inputs.size(), s.values.outputs.size());
    sized("rawValues", s.rawValues.inputs.size(), s.rawValues.outputs.size());
    sized("overrides", s.overrideValues.size(), s.overrideActive.size());
    sized("longTermLow/High", s.longTermLowTimes.size(), s.longTermHighTimes.size());
    EXPECT_EQ(24u, s.longTermPulseCounts.size());

    // Named rows of the simulated card's profile table, plus the built-in "Digital".
    ASSERT_TRUE(s.scalingProfiles);
    const ScalingProfileMap& profiles = *s.scalingProfiles;
    EXPECT_EQ(34u, profiles.size());
    EXPECT_EQ("Voltage 0-10V <-> 0-100%", profiles.at(0).name);
    EXPECT_EQ("C26", profiles.at(0).units);
    EXPECT_EQ("Voltage in Volts", profiles.at(20).name);
    EXPECT_EQ("C27", profiles.at(20).units);
    EXPECT_EQ(0u, profiles.count(12)); // not loaded by the simulated card
    EXPECT_EQ("Digital", profiles.at(65535).name);
    EXPECT_EQ("", profiles.at(65535).units);

    // Static: version (2), level, type, serial, revision, 909; per point label, part number and
    // date, and a note start and one empty chunk (two chunks for the note "abc"); 120 profile
    // names and the units of the 33 named ones; offsets, ids and limits (8 blocks). Dynamic, with
    // type and level already known: 15.
    EXPECT_EQ(7u + 48 * 3 + (48 * 2 + 1) + 120 + 33 + 8 + 15, firstPassRequests);

    auto profilesBefore = s.scalingProfiles;
    link.ResetCounts();
    boost::future<void> second = gatherer.RefreshSnapshot();
    ASSERT_EQ("ok", Outcome(second));
    // The dynamic part with the type and level read afresh by the pass's new command layer.
    const std::vector<Bytes> frames = link.Frames();
    EXPECT_EQ(17u, frames.size());
    EXPECT_EQ(1u, CountFrames(frames, 4, 910));
    EXPECT_EQ(1u, CountFrames(frames, 4, 65433));
    EXPECT_EQ(0u, CountFrames(frames, 4, 901));
    EXPECT_EQ(profilesBefore, s.scalingProfiles);
    EXPECT_EQ(1, callbacks.load());
}

// A card at a level outside 2 to 6, or one that cannot tell its level, is refused before its type
// is read and before the window is told of a new card.
TEST(SnapshotFirmwareGate, RefusedCardsAreNotIdentified)
{
    struct Case {
        const char* name;
        unsigned short level;
        bool refuseLevelRead;
        bool silentOnLevelRead;
        const char* outcome;
        unsigned storedLevel;
    };
    const Case cases[] = {
        {"level 1", 1, false, false, "too old: firmware too old", 1},
        {"level 7", 7, false, false, "too new: firmware too new", 7},
        {"exception reply to the level read", 6, true, false, "too old: firmware too old", 0},
        {"no reply to the level read", 6, false, true, "timeout: No reply from node", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigMemoryCard card(4, c.level);
        if (c.refuseLevelRead)
            card.RefuseRead(4, 65433, 2);
        RecordingByteLink link(card);
        if (c.silentOnLevelRead)
            link.SwallowWhen(
                [](const Bytes& frame) { return FrameFunction(frame) == 4 && FrameAddress(frame) == 65433; });
        ModbusMasterDatalink modbus(&link);
        KorvanelSnapshotGatherer gatherer(&modbus);
        std::atomic<int> callbacks{0};
        gatherer.SetGatheringCallback([&]() { ++callbacks; });

        boost::future<void> pass = gatherer.RefreshSnapshot();
        EXPECT_EQ(c.outcome, Outcome(pass));
        EXPECT_EQ(0, callbacks.load());
        EXPECT_EQ(0u, CountFrames(link.Frames(), 4, 910));
        EXPECT_EQ(c.storedLevel, gatherer.snapshot.firmwareVersion);
        EXPECT_EQ(0, gatherer.snapshot.cardType);
        EXPECT_EQ("3.12", gatherer.snapshot.versionText);
    }
}

// What each level and card type reads beyond the basics.
TEST(SnapshotFirmwareGate, LevelsAndCardTypesDecideWhatIsRead)
{
    struct Case {
        const char* name;
        int cardType;
        unsigned short level;
        bool rawValues; // the 65400 block and the calibrated state
        bool extras; // part numbers (9500 block) and dates
        std::size_t noteStarts; // maker's command 11
        bool longTermRead;
        std::size_t overrides; // entries of the override vectors
        std::size_t longTerm; // entries of each long-term vector
    };
    const Case cases[] = {
        {"type 4 at level 2", 4, 2, false, false, 0, false, 24, 24},
        {"type 4 at level 5", 4, 5, true, false, 0, false, 24, 24},
        {"type 4 at level 6", 4, 6, true, true, 48, true, 24, 24},
        {"Input Card at level 6", 1, 6, true, true, 0, true, 16, 16},
        {"Output Card at level 6", 2, 6, true, true, 0, false, 16, 0},
        {"type 3 at level 6", 3, 6, true, true, 15, true, 9, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigMemoryCard card(c.cardType, c.level);
        card.SetInputBlock(911, {0, 1});
        RecordingByteLink link(card);
        ModbusMasterDatalink modbus(&link);
        KorvanelSnapshotGatherer gatherer(&modbus);
        boost::future<void> pass = gatherer.RefreshSnapshot();
        ASSERT_EQ("ok", Outcome(pass));

        const CardSnapshot& s = gatherer.snapshot;
        const std::vector<Bytes> frames = link.Frames();
        const bool hasInputs = c.cardType != 2;
        EXPECT_EQ(c.rawValues && hasInputs, CountFrames(frames, 4, 65400) == 1);
        EXPECT_EQ(c.rawValues, CountFrames(frames, 4, 911) == 1);
        EXPECT_EQ(c.rawValues, s.calibrated);
        EXPECT_EQ(c.rawValues ? s.numInputs : 0u, s.rawValues.inputs.size());
        EXPECT_EQ(c.extras && hasInputs, CountFrames(frames, 3, 9500) == 1);
        EXPECT_EQ(c.noteStarts, CountCommands(frames, 11));
        EXPECT_EQ(c.longTermRead, CountFrames(frames, 3, 65200) == 1);
        EXPECT_EQ(c.overrides, s.overrideValues.size());
        EXPECT_EQ(c.overrides, s.overrideActive.size());
        EXPECT_EQ(c.longTerm, s.longTermLowTimes.size());
        EXPECT_EQ(c.longTerm, s.longTermPulseCounts.size());
        EXPECT_EQ(s.numInputs, s.partNumbers.inputs.size());
        EXPECT_EQ(s.numOutputs, s.offsets.outputs.size());
        // The Input Card has no outputs: nothing of the override block or the watchdog is read.
        EXPECT_EQ(c.cardType != 1, CountFrames(frames, 3, 590) == 1);
    }
}

// A bulk read answered with another number of values than asked fails the pass with a Modbus
// error of kind 0, which resets the window, instead of reaching the views.
TEST(SnapshotErrors, BulkReplyWithWrongCountFailsThePass)
{
    ConfigMemoryCard card(4, 6);
    Bytes values(1, 46); // 23 floats for 24 inputs
    values.resize(47, 0);
    card.ReplyToRead(4, 9000, values);
    RecordingByteLink link(card);
    ModbusMasterDatalink modbus(&link);
    KorvanelSnapshotGatherer gatherer(&modbus);
    boost::future<void> pass = gatherer.RefreshSnapshot();
    EXPECT_EQ(0u, Outcome(pass).rfind("modbus kind 0 code 0: ", 0)) << Outcome(pass);
}

TEST(SnapshotLifetime, DestroyingTheGathererDuringAGatherReturnsPromptlyAndDeliversNothing)
{
    ConfigMemoryCard card(4, 6);
    RecordingByteLink link(card);
    link.SwallowAll();
    ModbusMasterDatalink modbus(&link);
    auto gatherer = std::make_unique<KorvanelSnapshotGatherer>(&modbus);
    boost::future<void> pass = gatherer->RefreshSnapshot();

    FutureThen continuations;
    std::atomic<bool> delivered{false};
    boost::future<void> handled = continuations.Then<void, void>(pass, [&](boost::future<void>& result) {
        delivered = true;
        result.get();
    });
    ASSERT_TRUE(link.WaitForFrames(1, Patience));

    const auto start = std::chrono::steady_clock::now();
    gatherer.reset();
    const auto took = std::chrono::steady_clock::now() - start;
    // Well inside the 500 ms reply timeout the silent card would otherwise run into.
    EXPECT_LT(took, std::chrono::milliseconds(400));

    ASSERT_EQ(boost::future_status::ready, handled.wait_for(boost::chrono::seconds(5)));
    EXPECT_TRUE(handled.has_exception());
    EXPECT_FALSE(delivered.load());
}

TEST(SnapshotLifetime, AbandonedGatherLeavesABrokenPromise)
{
    ConfigMemoryCard card(4, 6);
    RecordingByteLink link(card);
    link.SwallowAll();
    ModbusMasterDatalink modbus(&link);
    auto gatherer = std::make_unique<KorvanelSnapshotGatherer>(&modbus);
    boost::future<void> pass = gatherer->RefreshSnapshot();
    ASSERT_TRUE(link.WaitForFrames(1, Patience));
    gatherer.reset();
    EXPECT_EQ("broken promise", Outcome(pass));
}

TEST(SnapshotLifetime, SecondRefreshDuringAGatherIsRefusedAndLeavesTheFirstAlone)
{
    ConfigMemoryCard card(4, 6);
    RecordingByteLink link(card);
    link.SwallowAll();
    ModbusMasterDatalink modbus(&link);
    KorvanelSnapshotGatherer gatherer(&modbus);
    boost::future<void> first = gatherer.RefreshSnapshot();
    ASSERT_TRUE(link.WaitForFrames(1, Patience));

    try {
        gatherer.RefreshSnapshot();
        ADD_FAILURE() << "a second gather was started";
    } catch (const std::exception& e) {
        EXPECT_STREQ("RefreshSnapshot() already occurring", e.what());
    }
    EXPECT_EQ("timeout: No reply from node", Outcome(first));

    // Once the first has ended a refresh starts at once and reads from the start again.
    link.SwallowNone();
    boost::future<void> next = gatherer.RefreshSnapshot();
    EXPECT_EQ("ok", Outcome(next));
    EXPECT_EQ(4, gatherer.snapshot.cardType);
}

} // namespace
