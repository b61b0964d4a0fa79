/*
 * Tests the card configuration file: its byte layout, reading it from a card and writing it back,
 * and which files are refused. Each transfer test builds a CardRig, which is a scripted
 * ConfigMemoryCard behind a recording byte link and the real Modbus datalink. KorvanelCommsCommon
 * reads or writes the file through it, and the test then inspects the card's stored configuration,
 * its notes and the commands it received. The layout the tests build is: a version byte (2), a
 * card-type byte, a little-endian 32-bit configuration length N, N configuration bytes, a
 * little-endian 32-bit notes length M, and then one entry per point. Each entry holds an index, a
 * text length and the text.
 */
#include "card/CardConfigFile.h"

#include "card/KorvanelCommsCommon.h"
#include "card/sim/BEXOCardSimulator.h"
#include "comms/modbus/ModbusMasterDatalink.h"
#include "tests/card/CardTestSupport.h"
#include "tests/support/ConfigMemoryCard.h"
#include "tests/support/RecordingByteLink.h"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<unsigned char>;

// Appends the value least significant byte first, so 0x80 becomes 80 00 00 00.
void AppendLE32(Bytes& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<unsigned char>(value >> shift));
}

// Overwrites four bytes in place, least significant first, to corrupt a field of a built file. at
// + 4 must not exceed the file's size.
void PutLE32(Bytes& file, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        file[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

// Builds notes with one empty text for each input and output point; Build still writes an entry
// for each of them.
CardConfigFile::Notes EmptyNotes(unsigned inputs, unsigned outputs)
{
    CardConfigFile::Notes notes;
    notes.Resize(inputs, outputs);
    return notes;
}

// A scripted card of type 4 at level 6 (24 inputs, 24 outputs) behind the real datalink.
struct CardRig {
    // The card must be declared before the link, and the link before the datalink, because each
    // member is built from the one before it and members are initialised in declaration order.
    explicit CardRig(int cardType = 4, unsigned short level = 6) : card(cardType, level) {}
    ConfigMemoryCard card;
    RecordingByteLink link{card};
    ModbusMasterDatalink modbus{&link};
};

TEST(CardConfigFileFormat, InputCardFileHasAnEmptyEntryPerPoint)
{
    // The card type is 1, six configuration bytes are given, and there are 16 inputs and no
    // outputs.
    const Bytes file = CardConfigFile::Build(1, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66}, EmptyNotes(16, 0));
    // The header is version 2 and type 1, then N = 6 and the six bytes, then M = 0x80 = 128. That
    // is 16 entries of 8 bytes, since each empty entry is only its index and its zero length.
    Bytes expected = {0x02, 0x01, 0x06, 0x00, 0x00, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x80, 0x00, 0x00, 0x00};
    for (std::uint32_t i = 0; i < 16; ++i) {
        AppendLE32(expected, i);
        AppendLE32(expected, 0);
    }
    EXPECT_EQ(expected, file);
}

TEST(CardConfigFileTransfer, ReadGivesTheExactFileAndWritingItBackRestoresTheCard)
{
    const std::string longNote(300, 'n');
    CardRig source;
    // The first four configuration bytes come from the configuration start, and the rest come as
    // one reply chunk. Together they form the six bytes the file carries.
    source.card.SetConfigReplies({0x11, 0x22, 0x33, 0x44}, {{0x55, 0x66}});
    source.card.SetNote(0, longNote); // comes back in several chunks
    source.card.SetNote(26, "abc"); // output 2
    Bytes file;
    {
        KorvanelCommsCommon comms(&source.modbus);
        boost::future<Bytes> read = comms.ReadConfig();
        ASSERT_EQ(boost::future_status::ready, read.wait_for(boost::chrono::seconds(10)));
        file = read.get();
    }

    Bytes expected = {0x02, 0x04, 0x06, 0x00, 0x00, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    // M counts 8 header bytes for each of the 48 entries, plus the text bytes: 300 + 3 = 687 in
    // total.
    AppendLE32(expected, 48 * 8 + 300 + 3);
    for (std::uint32_t i = 0; i < 48; ++i) {
        // Entry i = 26 is the 24 inputs followed by output 2, which matches card note 26.
        const std::string text = i == 0 ? longNote : i == 24 + 2 ? "abc" : "";
        AppendLE32(expected, i % 24); // each direction counts from 0
        AppendLE32(expected, static_cast<std::uint32_t>(text.size()));
        expected.insert(expected.end(), text.begin(), text.end());
    }
    EXPECT_EQ(expected, file);

    CardRig target;
    {
        KorvanelCommsCommon comms(&target.modbus);
        boost::future<void> write = comms.WriteConfig(file);
        ASSERT_EQ("ok", Outcome(write));
    }
    EXPECT_EQ((Bytes{0x11, 0x22, 0x33, 0x44, 0x55, 0x66}), target.card.UploadedConfig());
    // Only one upload chunk is empty: the one that closes the configuration.
    EXPECT_EQ(1u, target.card.EmptyUploadChunks());
    EXPECT_EQ(longNote, target.card.Note(0));
    EXPECT_EQ("abc", target.card.Note(26));
    EXPECT_EQ("", target.card.Note(25));

    // Configuration first (start, one chunk, the closing empty chunk), then per note a start, its
    // text in chunks of at most 128 bytes and a closing empty chunk.
    const std::vector<ConfigMemoryCard::Command> commands = target.card.Commands();
    // Command 3 starts the configuration with its first four bytes. Command 4 carries the
    // remaining chunks, and an empty command 4 ends it.
    ASSERT_GE(commands.size(), 3u);
    EXPECT_EQ(3, commands[0].number);
    EXPECT_EQ((Bytes{0x11, 0x22, 0x33, 0x44}), commands[0].payload);
    EXPECT_EQ(4, commands[1].number);
    EXPECT_EQ(4, commands[2].number);
    EXPECT_TRUE(commands[2].payload.empty());
    std::vector<std::size_t> firstNoteChunks;
    std::size_t noteStarts = 0;
    // Commands 13 start a note and commands 14 carry its text. Only the command-14 payloads
    // between the first and second note starts are collected.
    for (std::size_t i = 3; i < commands.size(); ++i) {
        noteStarts += commands[i].number == 13 ? 1 : 0;
        if (noteStarts == 1 && commands[i].number == 14)
            firstNoteChunks.push_back(commands[i].payload.size());
    }
    EXPECT_EQ(48u, noteStarts);
    // The 300-byte note is split into 128 + 128 + 44 bytes, followed by the empty closing chunk.
    EXPECT_EQ((std::vector<std::size_t>{128, 128, 44, 0}), firstNoteChunks);
}

// Every refusal happens before anything is written to the card.
TEST(CardConfigFileTransfer, BadFilesAreRefusedWholeWithTheirMessage)
{
    const Bytes config = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
    CardConfigFile::Notes notes = EmptyNotes(24, 24);
    notes.inputs[0] = "first";
    const Bytes good = CardConfigFile::Build(4, config, notes);
    // The notes length field starts after the 6-byte header, the configuration and the 4-byte M
    // field itself. Here that is 10 + 5 = 15.
    const std::size_t notesAt = 10 + config.size();
    // The first entry is 8 header bytes plus the 5 bytes of "first", so the second entry's index
    // field starts at 15 + 8 + 5 = 28.
    const std::size_t secondEntryAt = notesAt + 8 + 5;

    struct Case {
        const char* name;
        Bytes file;
        const char* message;
    };
    std::vector<Case> cases;
    cases.push_back({"too short", Bytes(good.begin(), good.begin() + 5), "not enough data to be valid"});
    Bytes v3 = good;
    v3[0] = 3;
    cases.push_back(
        {"unknown version", v3, "data format version is not a known value - from newer software or corrupt?"});
    Bytes input = good;
    input[1] = 1;
    cases.push_back(
        {"made from an Input Card", input, "config data is for a different type of card (input vs output etc)"});
    Bytes n3 = good;
    PutLE32(n3, 2, 3);
    // A length of 3 still fits in the file, yet the file is refused.
    cases.push_back({"configuration of 3 bytes", n3, "config data invalid (is corrupt)"});
    Bytes nPast = good;
    PutLE32(nPast, 2, static_cast<std::uint32_t>(good.size()));
    cases.push_back({"configuration length past the end", nPast, "config data invalid (is corrupt)"});
    Bytes nHuge = good;
    // 0xFFFFFFFF would overflow when added to an offset, and it must still be refused rather than
    // accepted.
    PutLE32(nHuge, 2, 0xFFFFFFFF);
    cases.push_back({"huge configuration length", nHuge, "config data invalid (is corrupt)"});
    Bytes mPast = good;
    PutLE32(mPast, notesAt - 4, 0xFFFFFFF0);
    cases.push_back({"notes length past the end", mPast, "config data invalid (is corrupt)"});
    Bytes stray = good;
    stray.push_back(0);
    cases.push_back({"stray byte at the end", stray, "config data invalid (is corrupt)"});
    // A version-2 file with N = 4 and four configuration bytes has only two bytes left, too few
    // for the 4-byte M field.
    Bytes noRoomForM = {0x02, 0x04, 0x04, 0x00, 0x00, 0x00, 1, 2, 3, 4, 0x00, 0x00};
    cases.push_back(
        {"no room for the notes length", noRoomForM, "ReadValueFromByteVec(): not enough data to read the value"});
    Bytes index5 = good;
    // The second input entry should have index 1.
    PutLE32(index5, secondEntryAt, 5);
    cases.push_back({"second input entry has index 5", index5, "IO Notes data is invalid (is corrupt)"});
    Bytes longText = good;
    PutLE32(longText, secondEntryAt + 4, 100000);
    cases.push_back({"note text past the end", longText, "IO Notes data is invalid (is corrupt)"});
    CardConfigFile::Notes tooLong = notes;
    tooLong.outputs[3] = std::string(1025, 'x'); // no card holds it
    cases.push_back({"note of 1025 bytes", CardConfigFile::Build(4, config, tooLong),
                     "IO Notes data is invalid (note longer than 1024 bytes)"});
    // This file is well formed for a card with no outputs, but a type-4 card also expects 24
    // output entries, so reading runs out of data.
    CardConfigFile::Notes fewer = EmptyNotes(24, 0);
    cases.push_back({"entries missing for the outputs", CardConfigFile::Build(4, config, fewer),
                     "ReadValueFromByteVec(): not enough data to read the value"});

    // Each case gets a fresh rig. The card must record no write and no command, and no frame with
    // function code 100 may appear on the link.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CardRig rig;
        {
            KorvanelCommsCommon comms(&rig.modbus);
            boost::future<void> write = comms.WriteConfig(c.file);
            EXPECT_EQ(std::string("error: ") + c.message, Outcome(write));
        }
        EXPECT_EQ(0u, rig.card.WriteCount());
        EXPECT_TRUE(rig.card.Commands().empty());
        for (const Bytes& frame : rig.link.Frames())
            EXPECT_NE(100u, FrameFunction(frame));
    }
}

TEST(CardConfigFileTransfer, NotesAreRestoredOnlyOnCardsThatKeepThem)
{
    // A version-1 file has no length fields: everything after the type byte is the configuration.
    const Bytes version1 = {0x01, 0x04, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
    Bytes corruptNotes = CardConfigFile::Build(2, {1, 2, 3, 4}, EmptyNotes(0, 16));
    // Alters the first output entry's header. The test expects this file to be written anyway,
    // because an Output Card's note bytes are not read.
    PutLE32(corruptNotes, 14 + 4, 7); // index of the first output entry
    struct Case {
        const char* name;
        int cardType;
        unsigned short level;
        Bytes file;
        Bytes uploaded;
        std::size_t noteStarts;
    };
    // A level-6 type-4 card gets 48 note starts, which clear every note including note 3. A
    // level-5 card and the Output Card get no note commands, so the "old" note survives.
    const Case cases[] = {
        {"version 1 on type 4 at level 6 clears every note", 4, 6, version1, {0xAA, 0xBB, 0xCC, 0xDD, 0xEE}, 48},
        {"version 1 on type 4 at level 5", 4, 5, version1, {0xAA, 0xBB, 0xCC, 0xDD, 0xEE}, 0},
        {"Output Card: the note bytes are not looked at", 2, 6, corruptNotes, {1, 2, 3, 4}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CardRig rig(c.cardType, c.level);
        rig.card.SetNote(3, "old");
        {
            KorvanelCommsCommon comms(&rig.modbus);
            boost::future<void> write = comms.WriteConfig(c.file);
            ASSERT_EQ("ok", Outcome(write));
        }
        EXPECT_EQ(c.uploaded, rig.card.UploadedConfig());
        std::size_t starts = 0;
        for (const ConfigMemoryCard::Command& command : rig.card.Commands())
            starts += command.number == 13 ? 1 : 0;
        EXPECT_EQ(c.noteStarts, starts);
        EXPECT_EQ(c.noteStarts ? "" : "old", rig.card.Note(3));
    }
}

TEST(CardConfigFileTransfer, CardRefusingTheConfigurationStart)
{
    const Bytes file = CardConfigFile::Build(4, {1, 2, 3, 4}, EmptyNotes(24, 24));
    struct Case {
        unsigned char code;
        std::string outcome;
    };
    // Exception code 3 on the configuration start gets its own message. Any other code, such as 2
    // here, gets the generic node-error text.
    const Case cases[] = {
        {3, "modbus kind 2 code 3: card is not accepting the configuration - probably card firmware needs updating"},
        {2, "modbus kind 2 code 2: node returned an error: " + Modbus::ExceptionCodeText(2)},
    };
    for (const Case& c : cases) {
        CardRig rig;
        rig.card.RefuseCommand(3, c.code);
        KorvanelCommsCommon comms(&rig.modbus);
        boost::future<void> write = comms.WriteConfig(file);
        EXPECT_EQ(c.outcome, Outcome(write));
    }
}

// Collects the payload sizes of the configuration start (command 3) and its chunks (command 4), in
// the order they were sent.
std::vector<std::size_t> UploadChunkSizes(const std::vector<ConfigMemoryCard::Command>& commands)
{
    std::vector<std::size_t> sizes;
    for (const ConfigMemoryCard::Command& command : commands)
        if (command.number == 3 || command.number == 4)
            sizes.push_back(command.payload.size());
    return sizes;
}

TEST(CardConfigFileTransfer, ConfigurationGoesAsItsStartThenChunksOfAtMost128AndAnEmptyOne)
{
    // The bytes are multiplied by 7 (wrapping modulo 256), so that an order mistake between chunks
    // would change the uploaded bytes.
    Bytes config(300);
    for (std::size_t i = 0; i < config.size(); ++i)
        config[i] = static_cast<unsigned char>(i * 7);
    CardRig rig;
    {
        KorvanelCommsCommon comms(&rig.modbus);
        boost::future<void> write = comms.WriteConfig(CardConfigFile::Build(4, config, EmptyNotes(24, 24)));
        ASSERT_EQ("ok", Outcome(write));
    }
    // Of the 300 bytes, 4 go in the start, and the remaining 296 are sent as 128 + 128 + 40, then
    // an empty chunk.
    EXPECT_EQ((std::vector<std::size_t>{4, 128, 128, 40, 0}), UploadChunkSizes(rig.card.Commands()));
    EXPECT_EQ(config, rig.card.UploadedConfig());
}

// Type 3 has 6 inputs and 9 outputs: the outputs' note indices start at 6 while their entries
// count from 0. A note of exactly 1024 bytes is the longest a card holds and goes through.
TEST(CardConfigFileTransfer, CardWithDifferentInputAndOutputCountsRoundTripsExactly)
{
    const std::string fullNote(1024, 'z');
    CardRig source(3, 6);
    source.card.SetConfigReplies({0x01, 0x02, 0x03, 0x04}, {{0x05, 0x06, 0x07}});
    source.card.SetNote(5, "in5");
    source.card.SetNote(6, "out0");
    source.card.SetNote(14, fullNote); // output 8
    Bytes file;
    {
        KorvanelCommsCommon comms(&source.modbus);
        boost::future<Bytes> read = comms.ReadConfig();
        ASSERT_EQ(boost::future_status::ready, read.wait_for(boost::chrono::seconds(10)));
        file = read.get();
    }

    // There is one text for each of the 15 notes. Indices 0 to 5 are the inputs and 6 to 14 are
    // outputs 0 to 8.
    const std::vector<std::string> texts = {"", "", "", "", "", "in5", "out0", "", "", "", "", "", "", "", fullNote};
    Bytes expected = {0x02, 0x03, 0x07, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
    // M = 15 × 8 header bytes, plus the text lengths 3 + 4 + 1024.
    AppendLE32(expected, 15 * 8 + 3 + 4 + 1024);
    for (std::uint32_t i = 0; i < texts.size(); ++i) {
        // Output entries restart at 0, so note 6 is written as index 0 and note 14 as index 8.
        AppendLE32(expected, i < 6 ? i : i - 6);
        AppendLE32(expected, static_cast<std::uint32_t>(texts[i].size()));
        expected.insert(expected.end(), texts[i].begin(), texts[i].end());
    }
    EXPECT_EQ(expected, file);

    CardRig target(3, 6);
    {
        KorvanelCommsCommon comms(&target.modbus);
        boost::future<void> write = comms.WriteConfig(file);
        ASSERT_EQ("ok", Outcome(write));
    }
    std::vector<std::pair<unsigned, Bytes>> expectedCommands = {
        {3, {0x01, 0x02, 0x03, 0x04}}, {4, {0x05, 0x06, 0x07}}, {4, {}}};
    for (unsigned note = 0; note < texts.size(); ++note) {
        // A note start carries the note's number in two bytes, with the number in the second byte.
        expectedCommands.push_back({13, {0x00, static_cast<unsigned char>(note)}});
        // The 1024-byte note gives eight chunks of 128 bytes. Empty notes give no text chunk, only
        // the closing empty one.
        for (std::size_t at = 0; at < texts[note].size(); at += 128)
            expectedCommands.push_back(
                {14, Bytes(texts[note].begin() + at, texts[note].begin() + std::min(at + 128, texts[note].size()))});
        expectedCommands.push_back({14, {}});
    }
    std::vector<std::pair<unsigned, Bytes>> sent;
    for (const ConfigMemoryCard::Command& command : target.card.Commands())
        sent.push_back({command.number, command.payload});
    EXPECT_EQ(expectedCommands, sent);
    for (unsigned note = 0; note < texts.size(); ++note)
        EXPECT_EQ(texts[note], target.card.Note(note)) << note;
}

// The simulated card keeps notes in 1024-byte slots whose text ends at a 0x00 or 0xFF byte.
TEST(CardConfigFileTransfer, SimulatedCardEndsANoteAtItsFirstFFByte)
{
    struct Case {
        const char* name;
        std::size_t ffAt;
    };
    const Case cases[] = {
        {"inside the first chunk", 3},
        {"first byte of the second chunk", BEXOCardSimulator::MaxChunkBytes},
        {"last byte of the slot", BEXOCardSimulator::NoteBytes - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The notes memory is static and shared by simulator instances, so it is reset before each
        // case and again after the loop.
        BEXOCardSimulator::ResetNotesMemory();
        Bytes slot(BEXOCardSimulator::NoteBytes, 'q');
        slot[c.ffAt] = 0xFF;
        const unsigned noteIndex = 24 + 2; // output 2
        // The slot of note 26 is written directly. Offsets are in whole slots of NoteBytes.
        BEXOCardSimulator::WriteNotesMemory(noteIndex * BEXOCardSimulator::NoteBytes, slot.size(), slot.data());
        BEXOCardSimulator card;
        RecordingByteLink link{card};
        ModbusMasterDatalink modbus{&link};
        KorvanelCommsCommon comms(&modbus);
        boost::future<std::string> note = comms.GetIoNote(Korvanel::Output, 2);
        // The note read back is exactly the ffAt 'q' bytes before the 0xFF, wherever the 0xFF
        // falls in the chunks.
        EXPECT_EQ(std::string(c.ffAt, 'q'), Take(std::move(note)));
    }
    BEXOCardSimulator::ResetNotesMemory();
}

} // namespace
