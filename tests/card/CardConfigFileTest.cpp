#include "card/CardConfigFile.h"

#include "card/KorvanelCommsCommon.h"
#include "comms/modbus/ModbusMasterDatalink.h"
#include "tests/card/CardTestSupport.h"
#include "tests/support/RecordingByteLink.h"
#include "tests/support/ConfigMemoryCard.h"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<unsigned char>;

void AppendLE32(Bytes& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<unsigned char>(value >> shift));
}

void PutLE32(Bytes& file, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        file[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

CardConfigFile::Notes EmptyNotes(unsigned inputs, unsigned outputs)
{
    CardConfigFile::Notes notes;
    notes.Resize(inputs, outputs);
    return notes;
}

// A scripted card of type 4 at level 6 (24 inputs, 24 outputs) behind the real datalink.
struct CardRig {
    explicit CardRig(int cardType = 4, unsigned short level = 6) : card(cardType, level) {}
    ConfigMemoryCard card;
    RecordingByteLink link{card};
    ModbusMasterDatalink modbus{&link};
};

TEST(CardConfigFileFormat, InputCardFileHasAnEmptyEntryPerPoint)
{
    const Bytes file = CardConfigFile::Build(1, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66}, EmptyNotes(16, 0));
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
    source.card.SetConfigReplies({0x11, 0x22, 0x33, 0x44}, {{0x55, 0x66}});
    source.card.SetNote(0, longNote); // comes back in several chunks
    source.card.SetNote(26, "abc");   // output 2
    Bytes file;
    {
        KorvanelCommsCommon comms(&source.modbus);
        boost::future<Bytes> read = comms.ReadConfig();
        ASSERT_EQ(boost::future_status::ready, read.wait_for(boost::chrono::seconds(10)));
        file = read.get();
    }

    Bytes expected = {0x02, 0x04, 0x06, 0x00, 0x00, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    AppendLE32(expected, 48 * 8 + 300 + 3);
    for (std::uint32_t i = 0; i < 48; ++i) {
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
    EXPECT_EQ(1u, target.card.EmptyUploadChunks());
    EXPECT_EQ(longNote, target.card.Note(0));
    EXPECT_EQ("abc", target.card.Note(26));
    EXPECT_EQ("", target.card.Note(25));

    // Configuration first (start, one chunk, the closing empty chunk), then per note a start, its
    // text in chunks of at most 128 bytes and a closing empty chunk.
    const std::vector<ConfigMemoryCard::Command> commands = target.card.Commands();
    ASSERT_GE(commands.size(), 3u);
    EXPECT_EQ(3, commands[0].number);
    EXPECT_EQ((Bytes{0x11, 0x22, 0x33, 0x44}), commands[0].payload);
    EXPECT_EQ(4, commands[1].number);
    EXPECT_EQ(4, commands[2].number);
    EXPECT_TRUE(commands[2].payload.empty());
    std::vector<std::size_t> firstNoteChunks;
    std::size_t noteStarts = 0;
    for (std::size_t i = 3; i < commands.size(); ++i) {
        noteStarts += commands[i].number == 13 ? 1 : 0;
        if (noteStarts == 1 && commands[i].number == 14)
            firstNoteChunks.push_back(commands[i].payload.size());
    }
    EXPECT_EQ(48u, noteStarts);
    EXPECT_EQ((std::vector<std::size_t>{128, 128, 44, 0}), firstNoteChunks);
}

// Every refusal happens before anything is written to the card.
TEST(CardConfigFileTransfer, BadFilesAreRefusedWholeWithTheirMessage)
{
    const Bytes config = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
    CardConfigFile::Notes notes = EmptyNotes(24, 24);
    notes.inputs[0] = "first";
    const Bytes good = CardConfigFile::Build(4, config, notes);
    const std::size_t notesAt = 10 + config.size();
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
    cases.push_back({"unknown version", v3, "data format version is not a known value - from newer software or corrupt?"});
    Bytes input = good;
    input[1] = 1;
    cases.push_back({"made from an Input Card", input, "config data is for a different type of card (input vs output etc)"});
    Bytes n3 = good;
    PutLE32(n3, 2, 3);
    cases.push_back({"configuration of 3 bytes", n3, "config data invalid (is corrupt)"});
    Bytes nPast = good;
    PutLE32(nPast, 2, static_cast<std::uint32_t>(good.size()));
    cases.push_back({"configuration length past the end", nPast, "config data invalid (is corrupt)"});
    Bytes nHuge = good;
    PutLE32(nHuge, 2, 0xFFFFFFFF);
    cases.push_back({"huge configuration length", nHuge, "config data invalid (is corrupt)"});
    Bytes mPast = good;
    PutLE32(mPast, notesAt - 4, 0xFFFFFFF0);
    cases.push_back({"notes length past the end", mPast, "config data invalid (is corrupt)"});
    Bytes stray = good;
    stray.push_back(0);
    cases.push_back({"stray byte at the end", stray, "config data invalid (is corrupt)"});
    Bytes noRoomForM = {0x02, 0x04, 0x04, 0x00, 0x00, 0x00, 1, 2, 3, 4, 0x00, 0x00};
    cases.push_back({"no room for the notes length", noRoomForM, "ReadValueFromByteVec(): not enough data to read the value"});
    Bytes index5 = good;
    PutLE32(index5, secondEntryAt, 5);
    cases.push_back({"second input entry has index 5", index5, "IO Notes data is invalid (is corrupt)"});
    Bytes longText = good;
    PutLE32(longText, secondEntryAt + 4, 100000);
    cases.push_back({"note text past the end", longText, "IO Notes data is invalid (is corrupt)"});
    CardConfigFile::Notes fewer = EmptyNotes(24, 0);
    cases.push_back({"entries missing for the outputs", CardConfigFile::Build(4, config, fewer),
                     "ReadValueFromByteVec(): not enough data to read the value"});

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
    const Bytes version1 = {0x01, 0x04, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
    Bytes corruptNotes = CardConfigFile::Build(2, {1, 2, 3, 4}, EmptyNotes(0, 16));
    PutLE32(corruptNotes, 14 + 4, 7); // index of the first output entry
    struct Case {
        const char* name;
        int cardType;
        unsigned short level;
        Bytes file;
        Bytes uploaded;
        std::size_t noteStarts;
    };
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

} // namespace
