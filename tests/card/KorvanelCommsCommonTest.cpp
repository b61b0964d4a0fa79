/*
 * Exercises the card command layer KorvanelCommsCommon over the real ModbusMasterDatalink against
 * a ScriptedCard, which records every request and answers from its register blocks, scripts or
 * queued command replies. Each test builds a fresh Rig, calls the layer, waits on the returned
 * futures with Take and then checks the recorded requests (function code, start address, quantity,
 * payload bytes) or the error that reached the future. Before requests that depend on them, the
 * layer reads the firmware level at input register 65433 and the card type at 910. Tests therefore
 * either count those reads or look only at the last request. Case tables cover per-level address
 * shifts, register encodings, bulk count checks, chunked note and config transfers, parameter
 * definitions and calibration commands.
 */
#include "card/KorvanelCommsCommon.h"

#include "card/FirmwareTooOldError.h"
#include "card/HlwCommands.h"
#include "comms/modbus/ModbusError.h"
#include "comms/modbus/ModbusMasterDatalink.h"
#include "tests/card/CardTestSupport.h"
#include "tests/support/ScriptedCard.h"

#include <boost/chrono.hpp>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using Bytes = std::vector<unsigned char>;
using Korvanel::Input;
using Korvanel::Output;

namespace {

// A card, the real datalink over it and a command layer, torn down in that reverse order.
struct Rig {
    // The card is given the type and firmware level it reports when asked. The link keeps a
    // pointer to the card and the command layer one to the link, which is why the members are
    // declared card, link, comms.
    Rig(int cardType, unsigned level) : card(cardType, level), link(&card), comms(new KorvanelCommsCommon(&link)) {}

    ScriptedCard card;
    ModbusMasterDatalink link;
    // Held by unique_ptr so a test can destroy the command layer alone while the card and link
    // live on, as DestroyedWhileWaitingLeavesABrokenPromise does.
    std::unique_ptr<KorvanelCommsCommon> comms;
};

Bytes Text(const std::string& text)
{
    // No terminating zero is added: Text("abc") is the three bytes 'a', 'b', 'c', the form queued
    // note replies carry.
    return Bytes(text.begin(), text.end());
}

unsigned Count(const ScriptedCard::Request& request)
{
    // Request data starts after the function code with a two-byte big-endian start address. For
    // reads and multi-register writes, bytes 2 and 3 are the quantity, e.g. {0x23, 0xF3, 0x00,
    // 0x14} gives 20. For single writes (functions 5 and 6) those bytes are the value, so the
    // table leaves their count at 0. Data shorter than four bytes gives 0.
    return request.data.size() >= 4 ? (request.data[2] << 8 | request.data[3]) : 0;
}

ScriptedCard::Script AnswerAt(unsigned char function, std::uint16_t address, ScriptedCard::Answer answer)
{
    // Answers only the request with this function code and start address. Every other request gets
    // boost::none and so whatever the card answers by default, which lets the level and type reads
    // before it go through.
    return [=](const ScriptedCard::Request& request) -> boost::optional<ScriptedCard::Answer> {
        if (request.function == function && request.Address() == address)
            return answer;
        return boost::none;
    };
}

template <typename F>
Modbus::Error ModbusErrorOf(F&& f)
{
    // Only a Modbus::Error is caught and returned by value; any other exception escapes and fails
    // the test through gtest.
    try {
        f();
    } catch (const Modbus::Error& e) {
        return e;
    }
    ADD_FAILURE() << "no Modbus::Error";
    // Reached only when f threw nothing: the failure is recorded and a made-up error is returned
    // so callers still have an object to check.
    return Modbus::Error("", 99, 0);
}

} // namespace

// Each case gives the function code and start address of the operation's last request at firmware
// levels 3 and 4. Per-point addresses are the block base plus the point, e.g. output 3's label at
// 9200 + 3. Output blocks move up by 50 at level 4, while input blocks and the cases under "Never
// shifted" keep one address at both levels.
TEST(KorvanelCommsCommon, AddressesAndOutputShiftPerBlock)
{
    using Op = std::function<void(KorvanelCommsCommon&)>;
    struct Case {
        const char* name;
        Op op;
        unsigned function;
        unsigned atLevel3;
        unsigned atLevel4;
        // A label, for example, is 20 registers of two characters each, so 40 characters.
        unsigned count; // registers or bits asked for; 0 = not checked
    } cases[] = {
        {"label of output 3", [](KorvanelCommsCommon& c) { Take(c.GetIoLabel(Output, 3)); }, 3, 9203, 9253, 20},
        {"label of input 3", [](KorvanelCommsCommon& c) { Take(c.GetIoLabel(Input, 3)); }, 3, 9203, 9203, 20},
        {"write label", [](KorvanelCommsCommon& c) { Take(c.SetIoLabel(Output, 3, "x")); }, 16, 9203, 9253, 20},
        {"part number", [](KorvanelCommsCommon& c) { Take(c.GetIoPartNumber(Output, 3)); }, 3, 9503, 9553, 8},
        {"write part number", [](KorvanelCommsCommon& c) { Take(c.SetIoPartNumber(Output, 3, "x")); }, 16, 9503, 9553,
         8},
        {"calibration date", [](KorvanelCommsCommon& c) { Take(c.GetCalibrationDate(Output, 3)); }, 3, 65103, 65153, 2},
        {"write date",
         [](KorvanelCommsCommon& c) {
             Take(c.SetCalibrationDate(Output, 3, {1, 2, 2024}));
         },
         16, 65103, 65153, 2},
        {"profile id", [](KorvanelCommsCommon& c) { Take(c.SetIoProfileId(Output, 3, 7)); }, 6, 9103, 9153, 0},
        {"lower limit", [](KorvanelCommsCommon& c) { Take(c.SetLowerLimit(Output, 3, -2)); }, 6, 603, 653, 0},
        {"upper limit", [](KorvanelCommsCommon& c) { Take(c.SetUpperLimit(Output, 3, 5)); }, 6, 103, 153, 0},
        {"override value", [](KorvanelCommsCommon& c) { Take(c.SetOverrideValue(3, 1.5f)); }, 16, 9303, 9353, 2},
        {"override flag", [](KorvanelCommsCommon& c) { Take(c.SetOverrideActive(3, true)); }, 5, 9303, 9353, 0},
        {"profile ids", [](KorvanelCommsCommon& c) { Take(c.GetIoProfileIds(Output)); }, 3, 9100, 9150, 24},
        {"lower limits", [](KorvanelCommsCommon& c) { Take(c.GetLowerLimits(Output)); }, 3, 600, 650, 24},
        {"upper limits", [](KorvanelCommsCommon& c) { Take(c.GetUpperLimits(Output)); }, 3, 100, 150, 24},
        {"input limits", [](KorvanelCommsCommon& c) { Take(c.GetLowerLimits(Input)); }, 3, 600, 600, 24},
        {"offsets", [](KorvanelCommsCommon& c) { Take(c.GetIoOffsets(Output)); }, 3, 9400, 9450, 48},
        {"override values", [](KorvanelCommsCommon& c) { Take(c.GetOverrideValues()); }, 3, 9300, 9350, 48},
        {"override flags", [](KorvanelCommsCommon& c) { Take(c.GetOverrideActiveFlags()); }, 1, 9300, 9350, 24},
        // Never shifted:
        {"output values", [](KorvanelCommsCommon& c) { Take(c.GetIoValues(Output)); }, 3, 9000, 9000, 48},
        {"input values", [](KorvanelCommsCommon& c) { Take(c.GetIoValues(Input)); }, 4, 9000, 9000, 48},
        {"raw outputs", [](KorvanelCommsCommon& c) { Take(c.GetRawIoValues(Output)); }, 3, 65400, 65400, 24},
        {"raw inputs", [](KorvanelCommsCommon& c) { Take(c.GetRawIoValues(Input)); }, 4, 65400, 65400, 24},
        {"raw output 3", [](KorvanelCommsCommon& c) { Take(c.GetRawIoValue(Output, 3)); }, 3, 65403, 65403, 1},
        {"raw code", [](KorvanelCommsCommon& c) { Take(c.SetRawOutputValue(4, 7)); }, 6, 65404, 65404, 0},
        {"output value", [](KorvanelCommsCommon& c) { Take(c.SetIoValue(3, 1.0f)); }, 16, 9003, 9003, 2},
        {"output offset", [](KorvanelCommsCommon& c) { Take(c.SetIoOffset(Output, 2, 1.5f)); }, 16, 9452, 9452, 2},
        {"input offset", [](KorvanelCommsCommon& c) { Take(c.SetIoOffset(Input, 2, 1.5f)); }, 16, 9402, 9402, 2},
        {"pulse counts", [](KorvanelCommsCommon& c) { Take(c.GetLongTermPulseCounts()); }, 3, 65300, 65300, 48},
        {"profile name", [](KorvanelCommsCommon& c) { Take(c.GetScalingProfileName(5)); }, 4, 9605, 9605, 16},
        {"profile units", [](KorvanelCommsCommon& c) { Take(c.GetScalingProfileUnits(5)); }, 4, 9805, 9805, 4},
        {"watchdog delay", [](KorvanelCommsCommon& c) { Take(c.SetWatchdogDelayUntilRemainingOff(9)); }, 6, 591, 591,
         0},
        {"healthy", [](KorvanelCommsCommon& c) { Take(c.GetHealthyFlag()); }, 2, 908, 908, 1},
    };
    // A fresh Rig per case and level, because the layer keeps the level and type once read and the
    // card's request log would otherwise hold earlier cases.
    for (unsigned level : {3u, 4u}) {
        for (const Case& c : cases) {
            Rig rig(4, level);
            c.op(*rig.comms);
            const auto requests = rig.card.Requests();
            ASSERT_FALSE(requests.empty()) << c.name;
            // Only the last request is checked; those before it are the level and type reads the
            // layer makes first.
            const auto& last = requests.back();
            EXPECT_EQ(c.function, last.function) << c.name;
            EXPECT_EQ(level == 3 ? c.atLevel3 : c.atLevel4, last.Address()) << c.name << " at level " << level;
            if (c.count) {
                EXPECT_EQ(c.count, Count(last)) << c.name;
            }
        }
    }
}

// At level 6 with type 4, each setter's request data is compared byte for byte; afterwards getters
// decode prepared register blocks.
TEST(KorvanelCommsCommon, RegisterEncodingsOnTheWire)
{
    Rig rig(4, 6);
    // 1.5 as an IEEE 754 float is 0x3FC00000, sent high register first and high byte first.
    Take(rig.comms->SetIoOffset(Output, 2, 1.5f));
    // Part numbers take 8 registers, so "ABC" is padded with zeros to 16 bytes.
    Take(rig.comms->SetIoPartNumber(Input, 0, "ABC"));
    // A 20-character part number is cut to 15 characters and a zero, so the 16-byte field ends in
    // a zero.
    Take(rig.comms->SetIoPartNumber(Input, 1, "ABCDEFGHIJKLMNOPQRST"));
    Take(rig.comms->SetCalibrationDate(Input, 0, {1, 2, 2024}));
    Take(rig.comms->SetLowerLimit(Input, 0, -2));
    const auto requests = rig.card.Requests();
    ASSERT_EQ(5u, requests.size());
    // Skips the start address (2 bytes), the quantity (2) and the byte count (1) of a
    // write-multiple request.
    auto values = [](const ScriptedCard::Request& r) { return Bytes(r.data.begin() + 5, r.data.end()); };
    EXPECT_EQ((Bytes{0x3F, 0xC0, 0x00, 0x00}), values(requests[0]));
    Bytes abc(16, 0);
    abc[0] = 'A', abc[1] = 'B', abc[2] = 'C';
    EXPECT_EQ(abc, values(requests[1]));
    Bytes cut = Text("ABCDEFGHIJKLMNO");
    cut.push_back(0);
    EXPECT_EQ(cut, values(requests[2]));
    // The date's first two values take one byte each and the year takes two bytes, low first: 2024
    // = 0x07E8 gives E8 07.
    EXPECT_EQ((Bytes{0x01, 0x02, 0xE8, 0x07}), values(requests[3]));
    // A single-register write (function 6) carries no quantity, so the data is just address and
    // value. Input limits stay at 600 at level 6, and -2 goes as its two's complement 0xFFFE.
    EXPECT_EQ((Bytes{0x02, 0x58, 0xFF, 0xFE}), requests[4].data); // 600, then -2

    // Reading: 40 bytes without a zero give the whole 40 characters; a leading zero gives "".
    rig.card.SetHoldingBlock(9205, Bytes(40, 'x'));
    // Point 6's label block is all zeros, so the text ends at once and reads as empty.
    rig.card.SetHoldingBlock(9206, Bytes(40, 0));
    // The version string joins register 901 (3) and register 902 (12) as "3.12".
    rig.card.SetInputBlock(901, {0, 3});
    rig.card.SetInputBlock(902, {0, 12});
    // 0x5DC0 is 24000, which GetSupplyVoltage turns into 24.0, a factor of 1/1000.
    rig.card.SetInputBlock(904, {0x5D, 0xC0});
    EXPECT_EQ(std::string(40, 'x'), Take(rig.comms->GetIoLabel(Input, 5)));
    EXPECT_EQ("", Take(rig.comms->GetIoLabel(Input, 6)));
    EXPECT_EQ("3.12", Take(rig.comms->GetVersionString()));
    EXPECT_FLOAT_EQ(24.0f, Take(rig.comms->GetSupplyVoltage()));
}

// Expected log: the level read (65433) before the first label read only, and both label reads at
// output 3's level-4 address 9253. Then one type read (910) serves both GetNumOutputs and
// GetNumInputs, type 4 having 24 of each.
TEST(KorvanelCommsCommon, FirmwareLevelAndCardTypeAreReadOncePerObject)
{
    Rig rig(4, 4);
    EXPECT_EQ("", Take(rig.comms->GetIoLabel(Output, 3)));
    EXPECT_EQ("", Take(rig.comms->GetIoLabel(Output, 3)));
    EXPECT_EQ(24u, Take(rig.comms->GetNumOutputs()));
    EXPECT_EQ(24u, Take(rig.comms->GetNumInputs()));
    const auto requests = rig.card.Requests();
    ASSERT_EQ(4u, requests.size());
    EXPECT_EQ(65433, requests[0].Address());
    EXPECT_EQ(9253, requests[1].Address());
    EXPECT_EQ(9253, requests[2].Address());
    EXPECT_EQ(910, requests[3].Address());
}

// Type 7 is refused and level 0 is returned, but neither is kept. The log is therefore a type
// read, a second type read after the change below, and then one level read per GetFirmwareVersion.
TEST(KorvanelCommsCommon, InvalidCardTypeAndLevelZeroAreNotCached)
{
    Rig rig(7, 0);
    const Modbus::Error error = ModbusErrorOf([&]() { Take(rig.comms->GetNumOutputs()); });
    EXPECT_STREQ("Invalid card type returned", error.what());
    EXPECT_EQ(0u, error.kind);
    // The card now reports type 3; the second GetNumOutputs reads 910 again instead of reusing the
    // refused 7, giving 9 outputs.
    rig.card.SetInputBlock(910, {0, 3});
    EXPECT_EQ(9u, Take(rig.comms->GetNumOutputs()));
    EXPECT_EQ(0, Take(rig.comms->GetFirmwareVersion()));
    EXPECT_EQ(0, Take(rig.comms->GetFirmwareVersion()));
    const auto requests = rig.card.Requests();
    ASSERT_EQ(4u, requests.size());
    EXPECT_EQ(910, requests[1].Address());
    EXPECT_EQ(65433, requests[3].Address());
}

// Each case scripts a zero-filled reply with another number of registers than the request asked
// for, fewer or more. Examples are 46 or 50 for the 48 registers of 24 input floats, or 3 and 1
// for a 2-register date. The layer must fail with kind 0 rather than decode it. Output blocks sit
// at their shifted addresses, e.g. profile ids at 9150, as at level 4.
TEST(KorvanelCommsCommon, BulkReplyWithAnotherCountIsAProtocolError)
{
    using Op = std::function<void(KorvanelCommsCommon&)>;
    struct Case {
        const char* name;
        Op op;
        unsigned char function;
        std::uint16_t address;
        std::size_t replyRegisters;
    } cases[] = {
        {"fewer input values", [](KorvanelCommsCommon& c) { Take(c.GetIoValues(Input)); }, 4, 9000, 46},
        {"more input values", [](KorvanelCommsCommon& c) { Take(c.GetIoValues(Input)); }, 4, 9000, 50},
        {"lower limits", [](KorvanelCommsCommon& c) { Take(c.GetLowerLimits(Input)); }, 3, 600, 23},
        {"profile ids", [](KorvanelCommsCommon& c) { Take(c.GetIoProfileIds(Output)); }, 3, 9150, 25},
        {"raw outputs", [](KorvanelCommsCommon& c) { Take(c.GetRawIoValues(Output)); }, 3, 65400, 2},
        {"low times", [](KorvanelCommsCommon& c) { Take(c.GetLongTermLowTimes()); }, 3, 65200, 46},
        {"override values", [](KorvanelCommsCommon& c) { Take(c.GetOverrideValues()); }, 3, 9350, 50},
        {"offsets", [](KorvanelCommsCommon& c) { Take(c.GetIoOffsets(Input)); }, 3, 9400, 2},
        {"date of 6 bytes", [](KorvanelCommsCommon& c) { Take(c.GetCalibrationDate(Input, 0)); }, 3, 65100, 3},
        {"date of 2 bytes", [](KorvanelCommsCommon& c) { Take(c.GetCalibrationDate(Input, 0)); }, 3, 65100, 1},
    };
    for (const Case& c : cases) {
        Rig rig(4, 6);
        ScriptedCard::Answer answer;
        answer.replyData = ScriptedCard::RegistersReply(Bytes(2 * c.replyRegisters, 0));
        rig.card.SetScript(AnswerAt(c.function, c.address, answer));
        const Modbus::Error error = ModbusErrorOf([&]() { c.op(*rig.comms); });
        EXPECT_EQ(0u, error.kind) << c.name << ": " << error.what();
    }
}

// A silent card yields the datalink's timeout, kind 1 with "No reply from node". A Modbus
// exception reply yields kind 2 with the card's exception code. The layer passes both to the
// future as they are.
TEST(KorvanelCommsCommon, ErrorsOfARequestReachTheFutureUnchanged)
{
    Rig rig(4, 6);
    ScriptedCard::Answer silent;
    silent.silent = true;
    // 902 is the second register the version string reads, so GetVersionString times out there.
    rig.card.SetScript(AnswerAt(4, 902, silent));
    const Modbus::Error timeout = ModbusErrorOf([&]() { Take(rig.comms->GetVersionString()); });
    EXPECT_STREQ("No reply from node", timeout.what());
    EXPECT_EQ(1u, timeout.kind);

    ScriptedCard::Answer refused;
    refused.exceptionCode = 2;
    // 9250 is output 0's label at level 6 (9200 + 50).
    rig.card.SetScript(AnswerAt(3, 9250, refused));
    const Modbus::Error exception = ModbusErrorOf([&]() { Take(rig.comms->GetIoLabel(Output, 0)); });
    EXPECT_EQ(2u, exception.kind);
    EXPECT_EQ(2, exception.exceptionCode);
}

TEST(KorvanelCommsCommon, ResetLongTermStats)
{
    Rig rig(4, 6);
    try {
        // Called without Take: point 50 is refused by the call itself, before any request, so
        // nothing reaches the card.
        rig.comms->ResetLongTermStats(50);
        ADD_FAILURE() << "point 50 accepted";
    } catch (const std::exception& e) {
        EXPECT_STREQ("ResetLongTermStats: invalid ioPoint", e.what());
    }
    EXPECT_EQ(0u, rig.card.RequestCount());

    // Point 49 is accepted and three blocks 50 apart are cleared at 65200 + 49, 65250 + 49 and
    // 65300 + 49, each with two zero registers. No level or type read is made first.
    Take(rig.comms->ResetLongTermStats(49));
    const auto requests = rig.card.Requests();
    ASSERT_EQ(3u, requests.size());
    const std::uint16_t addresses[] = {65249, 65299, 65349};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(16, requests[i].function);
        EXPECT_EQ(addresses[i], requests[i].Address());
        EXPECT_EQ((Bytes{0, 0, 0, 0}), Bytes(requests[i].data.begin() + 5, requests[i].data.end()));
    }
}

// Every request goes unanswered. Once one is in flight, the command layer is destroyed while card
// and link remain, and its pending future must then complete with broken_promise within 5 s
// instead of waiting for a reply.
TEST(KorvanelCommsCommon, DestroyedWhileWaitingLeavesABrokenPromise)
{
    Rig rig(4, 6);
    ScriptedCard::Answer silent;
    silent.silent = true;
    rig.card.SetScript(
        [silent](const ScriptedCard::Request&) { return boost::optional<ScriptedCard::Answer>(silent); });
    boost::future<std::vector<float>> values = rig.comms->GetIoValues(Input);
    ASSERT_TRUE(rig.card.WaitForRequests(1, std::chrono::seconds(5)));
    rig.comms.reset();
    ASSERT_EQ(boost::future_status::ready, values.wait_for(boost::chrono::seconds(5)));
    EXPECT_THROW(values.get(), boost::broken_promise);
}

TEST(KorvanelCommsCommon, IoNoteCommands)
{
    {
        Rig rig(4, 6);
        // Two NEXT replies are queued; the read ends after a third NEXT with nothing queued,
        // giving a start, three NEXTs and the joined text.
        rig.card.QueueCommandReply(HLW_READ_IO_NOTE_NEXT, Text("abc"));
        rig.card.QueueCommandReply(HLW_READ_IO_NOTE_NEXT, Text("def"));
        EXPECT_EQ("abcdef", Take(rig.comms->GetIoNote(Output, 2)));
        const auto commands = rig.card.CommandRequests();
        ASSERT_EQ(4u, commands.size());
        EXPECT_EQ(HLW_READ_IO_NOTE_START, commands[0].Command());
        EXPECT_EQ((Bytes{0x00, 0x1A}), commands[0].Payload()); // 24 inputs + output 2
        EXPECT_EQ(HLW_READ_IO_NOTE_NEXT, commands[3].Command());
    }
    struct Quiet {
        int cardType;
        unsigned level;
        std::size_t reads; // the level, then the type when the level allows notes
    } quiet[] = {{4, 5, 1}, {1, 6, 2}, {2, 6, 2}};
    // No note commands go out below level 6 or for types 1 and 2, and the note then reads as
    // empty.
    for (const Quiet& q : quiet) {
        Rig rig(q.cardType, q.level);
        EXPECT_EQ("", Take(rig.comms->GetIoNote(Input, 0)));
        EXPECT_EQ(q.reads, rig.card.RequestCount()) << "type " << q.cardType << " level " << q.level;
        EXPECT_TRUE(rig.card.CommandRequests().empty());
    }
    struct Write {
        std::size_t length;
        std::vector<std::size_t> chunks;
    } writes[] = {{300, {128, 128, 44, 0}}, {0, {0}}, {1024, {128, 128, 128, 128, 128, 128, 128, 128, 0}}};
    for (const Write& w : writes) {
        Rig rig(4, 6);
        Take(rig.comms->SetIoNote(Input, 5, std::string(w.length, 'n')));
        const auto commands = rig.card.CommandRequests();
        ASSERT_EQ(1 + w.chunks.size(), commands.size()) << w.length;
        EXPECT_EQ(HLW_WRITE_IO_NOTE_START, commands[0].Command());
        // Input 5 is sent as point 5, inputs coming before outputs in this numbering (output 2 was
        // 26).
        EXPECT_EQ((Bytes{0x00, 0x05}), commands[0].Payload());
        for (std::size_t i = 0; i < w.chunks.size(); ++i) {
            EXPECT_EQ(HLW_WRITE_IO_NOTE_NEXT, commands[1 + i].Command());
            EXPECT_EQ(w.chunks[i], commands[1 + i].Payload().size());
        }
    }
    Rig rig(4, 6);
    // 1024 bytes is the longest note accepted: 1025 is refused by the call itself, with kind 0,
    // before any request.
    const Modbus::Error tooLong = ModbusErrorOf([&]() { rig.comms->SetIoNote(Input, 0, std::string(1025, 'n')); });
    EXPECT_STREQ("IO note too long", tooLong.what());
    EXPECT_EQ(0u, tooLong.kind);
    EXPECT_EQ(0u, rig.card.RequestCount());
}

TEST(KorvanelCommsCommon, LoopsTheCardDecidesAreCapped)
{
    {
        Rig rig(4, 6);
        // Every command, the start included, is answered with 249 bytes, so the card never ends
        // the note and only the layer's 64 KiB limit stops the loop.
        rig.card.SetCommandScript([](const ScriptedCard::Request&) { return Bytes(249, 'x'); });
        const Modbus::Error error = ModbusErrorOf([&]() { Take(rig.comms->GetIoNote(Input, 0)); });
        EXPECT_EQ(0u, error.kind) << error.what();
        // 263 chunks of 249 bytes fit in 64 KiB; the 264th is refused.
        EXPECT_EQ(1u + 264u, rig.card.CommandRequests().size());
    }
    {
        Rig rig(4, 6);
        // After a 4-byte start reply, every NEXT returns 249 bytes, so only
        // HlwLimits::MaxConfigRead can end the read. The bound below allows the start, the chunks
        // that fit and one refused chunk.
        rig.card.QueueCommandReply(HLW_READ_CONFIG_START, {1, 2, 3, 4});
        rig.card.SetCommandScript([](const ScriptedCard::Request&) { return Bytes(249, 'c'); });
        boost::future<Bytes> config = rig.comms->ReadConfig();
        // Some four thousand round trips: a generous limit for sanitizer builds.
        ASSERT_EQ(boost::future_status::ready, config.wait_for(boost::chrono::seconds(60)));
        const Modbus::Error error = ModbusErrorOf([&]() { config.get(); });
        EXPECT_EQ(0u, error.kind) << error.what();
        EXPECT_LE(rig.card.CommandRequests().size(), 2u + HlwLimits::MaxConfigRead / 249);
    }
}

TEST(KorvanelCommsCommon, ParameterDefinitions)
{
    {
        Rig rig(4, 4);
        // Level 4 is too low for parameter definitions: the future fails with FirmwareTooOldError
        // and no command is sent.
        EXPECT_THROW(Take(rig.comms->GetParameterDefinitions()), Korvanel::FirmwareTooOldError);
        EXPECT_TRUE(rig.card.CommandRequests().empty());
    }
    {
        Rig rig(3, 5);
        // Each definition, as the checks below read it, is a length-prefixed name, a
        // length-prefixed units string, a big-endian address and big-endian flags: "Rate", "s",
        // 0x0100, 0x1002.
        rig.card.QueueCommandReply(HLW_GET_PARAMETER_DEFN, {4, 'R', 'a', 't', 'e', 1, 's', 0x01, 0x00, 0x10, 0x02});
        rig.card.QueueCommandReply(HLW_GET_PARAMETER_DEFN, {4, 'M', 'o', 'd', 'e', 0, 0x01, 0x01, 0x40, 0x00});
        // Enum replies hold length-prefixed labels, each followed by a big-endian value: Off = 0,
        // On = 1, Auto = 2, M = 3.
        rig.card.QueueCommandReply(HLW_GET_PARAMETER_ENUM_DEFN, {3, 'O', 'f', 'f', 0, 0, 2, 'O', 'n', 0, 1});
        rig.card.QueueCommandReply(HLW_GET_PARAMETER_ENUM_DEFN, {4, 'A', 'u', 't', 'o', 0, 2, 1, 'M', 0, 3});
        const CardParamsVec params = Take(rig.comms->GetParameterDefinitions());
        ASSERT_EQ(2u, params.size());
        EXPECT_EQ("Rate", params[0].name);
        EXPECT_EQ("s", params[0].units);
        EXPECT_EQ(0x0100, params[0].address);
        EXPECT_EQ(0x1002u, params[0].flags);
        ASSERT_EQ(4u, params[1].enumLabels.size());
        EXPECT_EQ("M", params[1].enumLabels[3].label);
        EXPECT_EQ(3, params[1].enumLabels[3].value);
        std::vector<Bytes> enumPayloads;
        for (const auto& r : rig.card.CommandRequests())
            if (r.Command() == HLW_GET_PARAMETER_ENUM_DEFN)
                enumPayloads.push_back(r.Payload());
        // Only "Mode" (flags 0x4000, address 0x0101) is asked for labels. Each request carries the
        // address and the index of the first label wanted, moving on by the two labels each reply
        // held. The third request, with nothing queued, ends the list.
        const std::vector<Bytes> expected{{0, 1, 0, 0}, {0, 1, 0, 2}, {0, 1, 0, 4}};
        EXPECT_EQ(expected, enumPayloads);
    }
    {
        Rig rig(3, 5);
        // An enum-flagged parameter whose label list comes back empty fails the whole call.
        rig.card.QueueCommandReply(HLW_GET_PARAMETER_DEFN, {1, 'E', 0, 0x01, 0x01, 0x40, 0x00});
        const Modbus::Error error = ModbusErrorOf([&]() { Take(rig.comms->GetParameterDefinitions()); });
        EXPECT_STREQ("an enum type parameter doesn't have any allowed enum values", error.what());
    }
}

TEST(KorvanelCommsCommon, CorruptNoteEntryChangesNothingOnTheCard)
{
    Rig rig(4, 6);
    // Version 2, type 4, configuration 11 22 33 44 55 66, notes: input 0 "ab", then an entry
    // that claims to be input 5.
    Bytes file{2, 4, 6, 0, 0, 0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 18, 0, 0, 0};
    const Bytes entries{0, 0, 0, 0, 2, 0, 0, 0, 'a', 'b', 5, 0, 0, 0, 0, 0, 0, 0};
    file.insert(file.end(), entries.begin(), entries.end());
    // WriteConfig checks the file's notes before sending anything, so a bad entry leaves the card
    // untouched.
    try {
        Take(rig.comms->WriteConfig(file));
        ADD_FAILURE() << "corrupt file accepted";
    } catch (const std::exception& e) {
        EXPECT_STREQ("IO Notes data is invalid (is corrupt)", e.what());
    }
    EXPECT_TRUE(rig.card.CommandRequests().empty());
}

TEST(KorvanelCommsCommon, CalibrationCommands)
{
    // Calibration command payloads carry floats little-endian, unlike the big-endian register
    // floats above.
    Rig rig(1, 6);
    Take(rig.comms->WriteCalibValue(8, 1.0f));
    std::array<float, 16> table{};
    table[15] = -2.0f;
    Take(rig.comms->WriteCalibTable(2, table));
    Bytes tableReply(64, 0);
    tableReply[2] = 0x80, tableReply[3] = 0x3F; // 1.0 little-endian
    rig.card.QueueCommandReply(HLW_READ_CALIB_TABLE, tableReply);
    const std::vector<float> read = Take(rig.comms->ReadCalibrationTable(3));
    ASSERT_EQ(16u, read.size());
    EXPECT_FLOAT_EQ(1.0f, read[0]);
    // 6 bytes is not a whole number of 4-byte floats.
    rig.card.QueueCommandReply(HLW_READ_CALIB_TABLE, Bytes(6, 0));
    const Modbus::Error odd = ModbusErrorOf([&]() { Take(rig.comms->ReadCalibrationTable(3)); });
    EXPECT_STREQ("Number of bytes not multiple of 4 so can't interpret as floats", odd.what());
    // The build date is the reply's bytes as they are, the zero byte included, so the string has 5
    // characters.
    rig.card.QueueCommandReply(HLW_GET_BUILD_DATE, {'J', 'a', 'n', 0, '1'});
    EXPECT_EQ(std::string("Jan\0"
                          "1",
                          5),
              Take(rig.comms->GetSoftwareBuildDate()));

    const auto commands = rig.card.CommandRequests();
    // Five commands: the value, the table, the two table reads and the build date.
    ASSERT_EQ(5u, commands.size());
    // Point 8, then 1.0 as 00 00 80 3F.
    EXPECT_EQ((Bytes{0x08, 0x00, 0x00, 0x80, 0x3F}), commands[0].Payload());
    const Bytes tablePayload = commands[1].Payload();
    // One point byte and 16 floats of four bytes each: 1 + 64 = 65.
    ASSERT_EQ(65u, tablePayload.size());
    EXPECT_EQ((Bytes{0x00, 0x00, 0x00, 0xC0}), Bytes(tablePayload.end() - 4, tablePayload.end())); // -2.0
    EXPECT_EQ((Bytes{0x03}), commands[2].Payload());

    // CALIB_STORE now gets exception code 4. BeginCalibrationWrite sends it with payload 00, and
    // the error reaches the future as kind 2 with code 4.
    rig.card.SetCommandException(HLW_CALIB_STORE, 4);
    const Modbus::Error refused = ModbusErrorOf([&]() { Take(rig.comms->BeginCalibrationWrite()); });
    EXPECT_EQ(2u, refused.kind);
    EXPECT_EQ(4, refused.exceptionCode);
    EXPECT_EQ((Bytes{0x00}), rig.card.CommandRequests().back().Payload());
}
