/*
 * Exercises the simulated card in two ways: through the full client stack, where a comms object
 * sits on a Modbus master datalink over a recording byte link, and directly through its command
 * handler. The fixture builds those layers and clears the note memory that outlives simulator
 * instances. The tests check what a fresh card reports and that writes read back through a second
 * comms object. They also check the chunk limits and return codes of the note commands, the
 * refusal of other makers' commands as illegal function, and the sharing of note memory across
 * instances and threads.
 */
#include "card/sim/BEXOCardSimulator.h"

#include "card/HlwCommands.h"
#include "card/KorvanelCommsCommon.h"
#include "comms/modbus/ModbusError.h"
#include "comms/modbus/ModbusMasterDatalink.h"
#include "tests/card/CardTestSupport.h"
#include "tests/support/RecordingByteLink.h"

#include <boost/chrono.hpp>
#include <boost/thread/thread.hpp>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using Bytes = std::vector<unsigned char>;
using Korvanel::Input;
using Korvanel::Output;

namespace {

// Re-declares HandleRequest as public so the frame-level length check can be driven without a
// comms stack.
class ExposedSimulator : public BEXOCardSimulator {
public:
    using BEXOCardSimulator::HandleRequest;
};

// The note memory outlives every instance: each test starts from a clean one.
class BEXOCardSimulatorTest : public ::testing::Test {
protected:
    // The reset runs in the constructor body, after the members are built, so whatever an earlier
    // test left in the shared notes is gone before the test body starts.
    BEXOCardSimulatorTest() { BEXOCardSimulator::ResetNotesMemory(); }

    // Members are built in declaration order, and each layer takes the one declared before it. So
    // the card must precede the wire, the wire the datalink and the datalink the comms object;
    // reordering them would hand a layer an unbuilt neighbour.
    BEXOCardSimulator card;
    RecordingByteLink wire{card};
    ModbusMasterDatalink link{&wire};
    std::unique_ptr<KorvanelCommsCommon> comms{new KorvanelCommsCommon(&link)};
};

// Outcome of one direct command: the handler's return code and the bytes it produced.
struct Command {
    unsigned char code;
    Bytes out;
};

// Drives the card's command handler directly with a chunk-sized output buffer, bypassing Modbus
// framing. Output bytes are kept only when the code is 0, so any refusal yields an empty out
// whatever length holds.
Command RunCommand(BEXOCardSimulator& sim, unsigned command, const Bytes& payload)
{
    Command result;
    unsigned char out[BEXOCardSimulator::MaxChunkBytes];
    std::size_t length = 999;
    result.code = sim.HandleHlwCommand(payload.data(), payload.size(), command, out, &length);
    result.out.assign(out, out + (result.code == 0 ? length : 0));
    return result;
}

// Pads with NUL bytes up to width, for comparing against a fixed-size stored field; text longer
// than width is cut to it.
std::string Padded(const std::string& text, std::size_t width)
{
    std::string padded = text;
    padded.resize(width, '\0');
    return padded;
}

} // namespace

TEST_F(BEXOCardSimulatorTest, FreshCardReadsAsAPlausibleTypeFour)
{
    EXPECT_EQ(4, Take(comms->GetCardType(true)));
    EXPECT_EQ(6, Take(comms->GetFirmwareVersion()));
    EXPECT_FLOAT_EQ(24.0f, Take(comms->GetSupplyVoltage()));
    EXPECT_TRUE(Take(comms->GetHealthyFlag()));
    EXPECT_EQ(1, Take(comms->GetCalibratedState()));
    EXPECT_EQ(0, Take(comms->GetSerialNumber()));
    EXPECT_EQ("2.09", Take(comms->GetVersionString()));
    EXPECT_EQ(1, Take(comms->GetHardwareRevision()));
    EXPECT_EQ(1, Take(comms->GetReg909()));
    EXPECT_FALSE(Take(comms->GetWatchdogTriggered()));

    EXPECT_EQ("Input 1", Take(comms->GetIoLabel(Input, 0)));
    EXPECT_EQ("Output 24", Take(comms->GetIoLabel(Output, 23)));
    // The raw holding block at 9273 is 40 bytes: the label of output 24 (index 23) followed by
    // zeros.
    const Bytes stored = card.HoldingBlock(9273);
    EXPECT_EQ(Padded("Output 24", 40), std::string(stored.begin(), stored.end()));

    // Ids with names and ids that read back empty: 12 and 26 sit between named ids, while 79, 80
    // and 119 lie above the highest named one listed.
    struct Profile {
        unsigned id;
        const char* name;
        const char* units;
    } profiles[] = {
        {0, "Voltage 0-10V <-> 0-100%", "C26"},
        {12, "", ""},
        {20, "Voltage in Volts", "C27"},
        {26, "", ""},
        {35, "Thermistor 1.8K HIGH", "C26"},
        {79, "", ""},
        {80, "", ""},
        {119, "", ""},
    };
    for (const Profile& p : profiles) {
        EXPECT_EQ(p.name, Take(comms->GetScalingProfileName(p.id))) << p.id;
        EXPECT_EQ(p.units, Take(comms->GetScalingProfileUnits(p.id))) << p.id;
    }
    // Before any write, all 24 output profile ids and all 24 input values are zero.
    EXPECT_EQ(std::vector<unsigned short>(24, 0), Take(comms->GetIoProfileIds(Output)));
    EXPECT_EQ(std::vector<float>(24, 0.0f), Take(comms->GetIoValues(Input)));
}

TEST_F(BEXOCardSimulatorTest, WhatIsWrittenReadsBack)
{
    using Check = std::function<void(KorvanelCommsCommon&)>;
    // Each case writes through the fixture's comms and checks through another object. Cases share
    // one card, so they run in order and later ones see earlier writes. A 45-character label reads
    // back as its first 40, and a 20-character part number as its first 15.
    struct Case {
        const char* name;
        Check write;
        Check readBack;
    } cases[] = {
        {"input label", [](KorvanelCommsCommon& c) { Take(c.SetIoLabel(Input, 3, "Boiler flow")); },
         [](KorvanelCommsCommon& c) { EXPECT_EQ("Boiler flow", Take(c.GetIoLabel(Input, 3))); }},
        {"output label", [](KorvanelCommsCommon& c) { Take(c.SetIoLabel(Output, 23, std::string(45, 'L'))); },
         [](KorvanelCommsCommon& c) { EXPECT_EQ(std::string(40, 'L'), Take(c.GetIoLabel(Output, 23))); }},
        {"part number", [](KorvanelCommsCommon& c) { Take(c.SetIoPartNumber(Output, 1, "ABCDEFGHIJKLMNOPQRST")); },
         [](KorvanelCommsCommon& c) { EXPECT_EQ("ABCDEFGHIJKLMNO", Take(c.GetIoPartNumber(Output, 1))); }},
        {"date",
         [](KorvanelCommsCommon& c) {
             Take(c.SetCalibrationDate(Output, 5, {25, 12, 2023}));
         },
         [](KorvanelCommsCommon& c) {
             EXPECT_EQ((Korvanel::Date{25, 12, 2023}), Take(c.GetCalibrationDate(Output, 5)));
         }},
        {"profile id", [](KorvanelCommsCommon& c) { Take(c.SetIoProfileId(Output, 3, 24)); },
         [](KorvanelCommsCommon& c) {
             // Only output 3 changes, and the input ids stay all zero, so the two directions are
             // stored apart.
             std::vector<unsigned short> ids(24, 0);
             ids[3] = 24;
             EXPECT_EQ(ids, Take(c.GetIoProfileIds(Output)));
             EXPECT_EQ(std::vector<unsigned short>(24, 0), Take(c.GetIoProfileIds(Input)));
         }},
        {"offsets",
         [](KorvanelCommsCommon& c) {
             Take(c.SetIoOffset(Input, 2, 1.5f));
             Take(c.SetIoOffset(Output, 4, -2.25f));
         },
         [](KorvanelCommsCommon& c) {
             EXPECT_FLOAT_EQ(1.5f, Take(c.GetIoOffsets(Input))[2]);
             EXPECT_FLOAT_EQ(-2.25f, Take(c.GetIoOffsets(Output))[4]);
         }},
        {"limits of point 3",
         [](KorvanelCommsCommon& c) {
             Take(c.SetLowerLimit(Input, 3, -2));
             Take(c.SetUpperLimit(Input, 3, 1234));
             Take(c.SetLowerLimit(Output, 3, -300));
             Take(c.SetUpperLimit(Output, 3, 32767));
         },
         [](KorvanelCommsCommon& c) {
             EXPECT_EQ(-2, Take(c.GetLowerLimits(Input))[3]);
             EXPECT_EQ(1234, Take(c.GetUpperLimits(Input))[3]);
             EXPECT_EQ(-300, Take(c.GetLowerLimits(Output))[3]);
             EXPECT_EQ(32767, Take(c.GetUpperLimits(Output))[3]);
         }},
        {"raw code of output 4", [](KorvanelCommsCommon& c) { Take(c.SetRawOutputValue(4, 777)); },
         [](KorvanelCommsCommon& c) {
             // The raw code is checked through both the whole-array read and the single-point
             // read.
             EXPECT_EQ(777, Take(c.GetRawIoValues(Output))[4]);
             EXPECT_EQ(777, Take(c.GetRawIoValue(Output, 4)));
         }},
        {"override",
         [](KorvanelCommsCommon& c) {
             Take(c.SetOverrideValue(7, 3.5f));
             Take(c.SetOverrideActive(2, true));
         },
         [](KorvanelCommsCommon& c) {
             EXPECT_FLOAT_EQ(3.5f, Take(c.GetOverrideValues())[7]);
             // Activating override 2 sets only flag 2; giving override 7 a value leaves flag 7
             // clear.
             const std::vector<bool> flags = Take(c.GetOverrideActiveFlags());
             EXPECT_TRUE(flags[2]);
             EXPECT_FALSE(flags[7]);
         }},
        {"output value", [](KorvanelCommsCommon& c) { Take(c.SetIoValue(5, 9.5f)); },
         [](KorvanelCommsCommon& c) { EXPECT_FLOAT_EQ(9.5f, Take(c.GetIoValues(Output))[5]); }},
        {"watchdog",
         [](KorvanelCommsCommon& c) {
             Take(c.SetWatchdogDelayUntilBusOff(30));
             Take(c.SetWatchdogDelayUntilRemainingOff(60));
         },
         [](KorvanelCommsCommon& c) {
             EXPECT_EQ(30, Take(c.GetWatchdogDelayUntilBusOff()));
             EXPECT_EQ(60, Take(c.GetWatchdogDelayUntilRemainingOff()));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.write(*comms);
        // A fresh object, as the edit slots use, must read the same.
        KorvanelCommsCommon reader(&link);
        c.readBack(reader);
    }
}

TEST_F(BEXOCardSimulatorTest, IoNotesRoundTrip)
{
    struct Case {
        Korvanel::IoDirection dir;
        unsigned io;
        std::size_t length;
    } cases[] = {{Input, 5, 300}, {Output, 23, 1024}, {Input, 0, 0}, {Output, 0, 300}};
    // Each case first stores a full 1024-byte note and then the text, whose letters cycle a to z
    // so a misplaced chunk would show. The cases include an empty note and the 1024-byte maximum.
    for (const Case& c : cases) {
        std::string text(c.length, 'a');
        for (std::size_t i = 0; i < text.size(); ++i)
            text[i] = static_cast<char>('a' + i % 26);
        // A longer note first, so a shorter one must not show its tail.
        Take(comms->SetIoNote(c.dir, c.io, std::string(1024, 'z')));
        Take(comms->SetIoNote(c.dir, c.io, text));
        EXPECT_EQ(text, Take(comms->GetIoNote(c.dir, c.io))) << c.length;
    }
    // Notes of other points are untouched; output 0 is note 24, not note 0.
    EXPECT_EQ("", Take(comms->GetIoNote(Input, 1)));
    // Output 0 still holds the 300-byte text from the last case.
    EXPECT_EQ(std::string(300, 'a').size(), Take(comms->GetIoNote(Output, 0)).size());

    // The frame count taken before the oversized note shows the 1025-byte note is refused on the
    // client side, with no frame reaching the wire.
    const std::size_t frames = wire.FrameCount();
    try {
        comms->SetIoNote(Input, 1, std::string(1025, 'x'));
        ADD_FAILURE() << "1025 bytes accepted";
    } catch (const Modbus::Error& e) {
        EXPECT_STREQ("IO note too long", e.what());
    }
    EXPECT_EQ(frames, wire.FrameCount());
}

TEST_F(BEXOCardSimulatorTest, OtherMakersCommandsAreRefusedAsIllegalFunction)
{
    using Op = std::function<void(KorvanelCommsCommon&)>;
    struct Case {
        const char* name;
        Op op;
    } cases[] = {
        {"configuration read", [](KorvanelCommsCommon& c) { Take(c.ReadConfig()); }},
        {"configuration write",
         [](KorvanelCommsCommon& c) {
             Take(c.WriteConfig({1, 4, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE}));
         }},
        {"parameter definitions", [](KorvanelCommsCommon& c) { Take(c.GetParameterDefinitions()); }},
        {"calibration table", [](KorvanelCommsCommon& c) { Take(c.ReadCalibrationTable(3)); }},
        {"calibration store", [](KorvanelCommsCommon& c) { Take(c.BeginCalibrationWrite()); }},
        {"calibration value", [](KorvanelCommsCommon& c) { Take(c.WriteCalibValue(8, 1.0f)); }},
        {"build date", [](KorvanelCommsCommon& c) { Take(c.GetSoftwareBuildDate()); }},
    };
    for (const Case& c : cases) {
        try {
            c.op(*comms);
            ADD_FAILURE() << c.name << " was answered";
        } catch (const Modbus::Error& e) {
            // Each must fail with kind 2 and Modbus exception code 1, illegal function.
            EXPECT_EQ(2u, e.kind) << c.name;
            EXPECT_EQ(1, e.exceptionCode) << c.name;
        }
    }
}

TEST_F(BEXOCardSimulatorTest, NoteCommandsAtTheirLimits)
{
    EXPECT_EQ(0, RunCommand(card, HLW_READ_IO_NOTE_NEXT, {}).code); // before any start: empty
    EXPECT_TRUE(RunCommand(card, HLW_READ_IO_NOTE_NEXT, {}).out.empty());
    // Code 3 refuses each of these: a write chunk before any write start, note index 48 (47 is
    // accepted below), a three-byte start payload and a read-next carrying data.
    EXPECT_EQ(3, RunCommand(card, HLW_WRITE_IO_NOTE_NEXT, {'a'}).code);
    EXPECT_EQ(3, RunCommand(card, HLW_READ_IO_NOTE_START, {0, 48}).code);
    EXPECT_EQ(3, RunCommand(card, HLW_READ_IO_NOTE_START, {0, 1, 2}).code);
    EXPECT_EQ(3, RunCommand(card, HLW_WRITE_IO_NOTE_START, {0, 48}).code);
    EXPECT_EQ(3, RunCommand(card, HLW_READ_IO_NOTE_NEXT, {0}).code);
    // The configuration read start answers 1, not 3.
    EXPECT_EQ(1, RunCommand(card, HLW_READ_CONFIG_START, {}).code);

    // 1024 non-zero bytes in chunks of at most 249; the card refuses more.
    ASSERT_EQ(0, RunCommand(card, HLW_WRITE_IO_NOTE_START, {0, 47}).code);
    // The 250-byte chunk is refused without counting toward the note, since the loop's chunks then
    // add to 4 × 249 + 28 = 1024.
    EXPECT_EQ(3, RunCommand(card, HLW_WRITE_IO_NOTE_NEXT, Bytes(250, 'x')).code);
    for (std::size_t chunk : {249, 249, 249, 249, 28})
        ASSERT_EQ(0, RunCommand(card, HLW_WRITE_IO_NOTE_NEXT, Bytes(chunk, 'x')).code);
    // With 1024 bytes stored, one more byte is refused. An empty chunk then closes the write,
    // after which further chunks are refused.
    EXPECT_EQ(3, RunCommand(card, HLW_WRITE_IO_NOTE_NEXT, {'x'}).code);
    ASSERT_EQ(0, RunCommand(card, HLW_WRITE_IO_NOTE_NEXT, {}).code);
    EXPECT_EQ(3, RunCommand(card, HLW_WRITE_IO_NOTE_NEXT, {'x'}).code); // closed

    // Reading hands back the same chunk sizes, then an empty chunk once the note is used up.
    ASSERT_EQ(0, RunCommand(card, HLW_READ_IO_NOTE_START, {0, 47}).code);
    for (std::size_t chunk : {249, 249, 249, 249, 28, 0})
        EXPECT_EQ(Bytes(chunk, 'x'), RunCommand(card, HLW_READ_IO_NOTE_NEXT, {}).out);

    // The frame's length byte must match the rest of the request.
    ExposedSimulator exposed;
    Bytes reply;
    // For function 100 the leading byte counts the bytes after it: 4 matches the four that follow,
    // and the reply is framed the same way, 2 then two bytes. A count of 3, or of 2 with only one
    // byte behind it, gives 3.
    EXPECT_EQ(0, exposed.HandleRequest(100, {4, 0, 11, 0, 5}, reply));
    EXPECT_EQ((Bytes{2, 0, 11}), reply);
    EXPECT_EQ(3, exposed.HandleRequest(100, {3, 0, 11, 0, 5}, reply));
    EXPECT_EQ(3, exposed.HandleRequest(100, {2, 0}, reply));
}

TEST_F(BEXOCardSimulatorTest, NoteMemoryIsSharedByEveryInstanceUntilReset)
{
    {
        BEXOCardSimulator first;
        RunCommand(first, HLW_WRITE_IO_NOTE_START, {0, 5});
        RunCommand(first, HLW_WRITE_IO_NOTE_NEXT, {'a', 'b', 'c'});
        RunCommand(first, HLW_WRITE_IO_NOTE_NEXT, {});
    }
    BEXOCardSimulator later;
    RunCommand(later, HLW_READ_IO_NOTE_START, {0, 5});
    EXPECT_EQ((Bytes{'a', 'b', 'c'}), RunCommand(later, HLW_READ_IO_NOTE_NEXT, {}).out);
    EXPECT_TRUE(RunCommand(later, HLW_READ_IO_NOTE_NEXT, {}).out.empty());

    unsigned char raw[4] = {9, 9, 9, 9};
    // Note 5 starts at byte 5 × 1024 = 5120 of the raw memory, and the byte after the three
    // written is zero.
    BEXOCardSimulator::ReadNotesMemory(5 * 1024, 4, raw);
    EXPECT_EQ((Bytes{'a', 'b', 'c', 0}), Bytes(raw, raw + 4));
    BEXOCardSimulator::ReadNotesMemory(65535, 2, raw); // past the end: zeros
    EXPECT_EQ(0, raw[0] | raw[1]);

    // After the reset the same instance reads note 5 as empty.
    BEXOCardSimulator::ResetNotesMemory();
    RunCommand(later, HLW_READ_IO_NOTE_START, {0, 5});
    EXPECT_TRUE(RunCommand(later, HLW_READ_IO_NOTE_NEXT, {}).out.empty());
}

TEST_F(BEXOCardSimulatorTest, TwoSimulatedCardsMayUseTheNoteMemoryAtOnce)
{
    // Two windows, each with its own simulated card, on their own threads. The cursors are
    // shared, so interleaved commands may be refused, but the memory must stay consistent.
    auto hammer = [](std::uint8_t note) {
        BEXOCardSimulator sim;
        for (int round = 0; round < 300; ++round) {
            // Start results go unchecked because the other thread may move the shared cursor
            // between calls; chunk results may be 0 or 3.
            RunCommand(sim, HLW_WRITE_IO_NOTE_START, {0, note});
            const Command write = RunCommand(sim, HLW_WRITE_IO_NOTE_NEXT, Bytes(100, 'w'));
            EXPECT_TRUE(write.code == 0 || write.code == 3);
            RunCommand(sim, HLW_READ_IO_NOTE_START, {0, note});
            const Command read = RunCommand(sim, HLW_READ_IO_NOTE_NEXT, {});
            // Whatever the interleaving, a read chunk never exceeds MaxChunkBytes.
            EXPECT_LE(read.out.size(), BEXOCardSimulator::MaxChunkBytes);
        }
    };
    // Each thread works on its own note, 1 and 2.
    boost::thread a(hammer, 1);
    boost::thread b(hammer, 2);
    a.join();
    b.join();
}
