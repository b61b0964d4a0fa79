/*
 * Drives CalibBoardLink against CalibFakeBoard, which records each request it receives and can
 * corrupt, repeat, withhold or refuse its next reply. Each case checks three things: the outcome
 * text from Outcome, the time it took, and the exact bytes of the request on the wire, written
 * with Hex. One fixture board serves all the cases of a test, so its EEPROM and routing state
 * build up across them. Each case, though, gets a fresh link.
 */
#include "calibration/CalibBoardLink.h"

#include "tests/support/CalibFakeBoard.h"

#include <boost/thread/thread.hpp>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
using Clock = std::chrono::steady_clock;
using Fault = CalibFakeBoard::Fault;

// The text both a dropped byte and a silent board must produce, so those cases compare against one
// exact string.
const std::string timedOut = "timeout occurred while waiting to receive serial data";

// The board outlives the cases of a test. What earlier cases write into it is checked after the
// loop.
class CalibBoardLinkTest : public ::testing::Test {
protected:
    CalibFakeBoard board;
};

// What an action returned, or the text of what it threw.
std::string Outcome(const std::function<std::string()>& action)
{
    // Only std::exception is turned into text. Anything else, such as boost::thread_interrupted,
    // passes through.
    try {
        return action();
    } catch (const std::exception& error) {
        return std::string("error: ") + error.what();
    }
}

std::string Hex(const Bytes& bytes)
{
    // Two uppercase digits per byte, joined by spaces: {0x05, 0xE7} gives "05 E7", and an empty
    // vector gives "".
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned char byte : bytes) {
        if (!text.empty())
            text += ' ';
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

} // namespace

TEST_F(CalibBoardLinkTest, WireExchangesAndTheirFailures)
{
    struct Case {
        const char* name;
        Fault fault;
        std::function<std::string(CalibBoardLink&)> action;
        std::string outcome;
        std::string requestOnWire; // "" when nothing may reach the board
        // The least time the case may take. The loop allows up to 900 ms more than this.
        int atLeastMs;
    };
    // Filled by the NAK case through its capture, and checked once every case has run.
    Bytes kept;
    const Bytes overlong(254, 0x55); // with the command and the address: 256 payload bytes
    // Order matters: "eeprom write" runs before "eeprom read", so the read shows the three bytes
    // just written. The read sizes, 128 at 0x10 and 16 at 0xF0, show that a read near the end
    // stops at 0x100.
    const Case cases[] = {
        {"ping", Fault::None, [](CalibBoardLink& l) { return std::to_string(l.Command(0)); }, "0", "01 00 00", 0},
        {"version", Fault::None, [](CalibBoardLink& l) { return std::to_string(l.GetVersion()); }, "1", "01 01 FF", 0},
        {"eeprom write", Fault::None,
         [](CalibBoardLink& l) {
             l.WriteEeprom(0x10, {1, 2, 3});
             return std::string("ok");
         },
         "ok", "05 03 10 01 02 03 E7", 0},
        {"eeprom read", Fault::None,
         [](CalibBoardLink& l) {
             const Bytes data = l.ReadEeprom(0x10);
             return std::to_string(data.size()) + ": " + Hex(Bytes(data.begin(), data.begin() + 4));
         },
         "128: 01 02 03 FF", "02 02 10 EE", 0},
        {"eeprom read near the end", Fault::None,
         [](CalibBoardLink& l) { return std::to_string(l.ReadEeprom(0xF0).size()); }, "16", "02 02 F0 0E", 0},
        {"routing", Fault::None,
         [](CalibBoardLink& l) {
             l.SetRouting(3, 18, 2);
             return std::string("ok");
         },
         "ok", "04 64 03 12 02 85", 0},
        {"routing refused by the board", Fault::None,
         [](CalibBoardLink& l) {
             // The board refuses this input. Since throwOnNak is on by default, the refusal
             // throws, yet the request still reaches the wire.
             l.SetRouting(16, 1, 1);
             return std::string("ok");
         },
         "error: reply to command was not an ACK", "04 64 10 01 01 8A", 0},
        {"nak keeps its data", Fault::Nak,
         [&kept](CalibBoardLink& l) {
             const Bytes args{0};
             // The NAK's reply data land in kept even though Command then throws.
             return std::to_string(l.Command(2, &args, &kept));
         },
         "error: reply to command was not an ACK", "02 02 00 FE", 0},
        {"nak without throwOnNak", Fault::Nak,
         [](CalibBoardLink& l) {
             // With throwOnNak off, a NAK returns a value, here 1, instead of throwing.
             l.throwOnNak = false;
             return std::to_string(l.Command(0));
         },
         "1", "01 00 00", 0},
        {"checksum", Fault::CorruptChecksum, [](CalibBoardLink& l) { return std::to_string(l.GetVersion()); },
         "error: checksum failure", "01 01 FF", 0},
        {"another command's reply", Fault::WrongEcho, [](CalibBoardLink& l) { return std::to_string(l.Command(0)); },
         "error: reply does not correspond to requested command", "01 00 00", 0},
        {"empty reply", Fault::EmptyPayload, [](CalibBoardLink& l) { return std::to_string(l.Command(0)); },
         "error: reply too short", "01 00 00", 0},
        {"missing byte", Fault::DropByte, [](CalibBoardLink& l) { return std::to_string(l.GetVersion()); },
         "error: " + timedOut, "01 01 FF", CalibBoardLink::ByteTimeoutMs},
        {"request over 255 bytes", Fault::None,
         [&overlong](CalibBoardLink& l) {
             // Rejected before sending, so nothing reaches the board and requestOnWire is empty.
             l.WriteEeprom(0, overlong);
             return std::string("sent");
         },
         "error: request size too large", "", 0},
        {"routing value over a byte", Fault::None,
         [](CalibBoardLink& l) {
             // 256 fails the byte check before any request is built.
             l.SetRouting(256, 1, 1);
             return std::string("sent");
         },
         "error: Val is too big to fit in a byte", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh link per case, so no link state carries over from one case to the next.
        CalibBoardLink link(CalibFakeBoard::Port, board.Roots());
        EXPECT_TRUE(link.throwOnNak);
        const std::size_t before = board.Requests().size();
        // The fault applies to the next exchange only.
        board.SetNextFault(c.fault);
        const auto start = Clock::now();
        EXPECT_EQ(c.outcome, Outcome([&] { return c.action(link); }));
        const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        EXPECT_GE(tookMs, c.atLeastMs);
        // Only the dropped-byte case waits out ByteTimeoutMs. Every other case must finish within
        // 900 ms.
        EXPECT_LT(tookMs, c.atLeastMs + 900);
        const std::vector<Bytes> requests = board.Requests();
        if (c.requestOnWire.empty()) {
            EXPECT_EQ(before, requests.size());
        } else {
            // Exactly one request per case: no retries, and no extra exchange.
            ASSERT_EQ(before + 1, requests.size());
            EXPECT_EQ(c.requestOnWire, Hex(requests.back()));
        }
        // Clears a fault that a case rejected before sending left unused, so it can't hit the next
        // case.
        board.SetNextFault(Fault::None);
    }
    EXPECT_EQ(128u, kept.size()) << "a NAK's data reach the caller";
    // Set by the "routing" case. The refused and oversized routings left it unchanged.
    const CalibFakeBoard::Routing routing = board.CurrentRouting();
    EXPECT_EQ(3u, routing.input);
    EXPECT_EQ(18u, routing.pathCode);
    EXPECT_EQ(2u, routing.refBits);
    EXPECT_EQ(1, board.Eeprom()[0x10]);
}

TEST_F(CalibBoardLinkTest, VersionMustBeOneByteAndSilenceTimesOutAfterOneSecond)
{
    CalibBoardLink link(CalibFakeBoard::Port, board.Roots());
    // Both two bytes and, below, none at all are rejected. Only one byte passes.
    board.SetVersionReply({1, 2});
    EXPECT_EQ("error: reply data size from get-version command is not 1 byte",
              Outcome([&] { return std::to_string(link.GetVersion()); }));
    board.SetVersionReply({});
    EXPECT_EQ("error: reply data size from get-version command is not 1 byte",
              Outcome([&] { return std::to_string(link.GetVersion()); }));

    board.SetSilent(true);
    const auto start = Clock::now();
    EXPECT_EQ("error: " + timedOut, Outcome([&] { return std::to_string(link.Command(0)); }));
    const auto took = Clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(CalibBoardLink::ByteTimeoutMs));
    EXPECT_LT(took, std::chrono::milliseconds(CalibBoardLink::ByteTimeoutMs + 900));

    board.SetSilent(false);
    // The same link answers normally once the board speaks again after a timeout.
    EXPECT_EQ("0", Outcome([&] { return std::to_string(link.Command(0)); })) << "the link holds no state across calls";
}

// One link serves a whole run: a reply the board sent twice must not answer the next command.
TEST_F(CalibBoardLinkTest, ARepeatedReplyNeverAnswersTheNextCommand)
{
    const struct {
        const char* name;
        bool silentBoard;
        std::function<std::string(CalibBoardLink&)> next;
        std::string outcome;
        int atLeastMs;
    } cases[] = {
        {"the next command gets its own reply", false, [](CalibBoardLink& l) { return std::to_string(l.GetVersion()); },
         "1", 0},
        {"a silent board fails the next command", true,
         [](CalibBoardLink& l) {
             l.SetRouting(4, 1, 1);
             return std::string("ok");
         },
         "error: " + timedOut, CalibBoardLink::ByteTimeoutMs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CalibBoardLink link(CalibFakeBoard::Port, board.Roots());
        // The board sends the SetRouting reply twice.
        board.SetNextFault(Fault::RepeatedReply);
        EXPECT_EQ("ok", Outcome([&] {
                      link.SetRouting(3, 18, 2);
                      return std::string("ok");
                  }));
        // With a silent board, only the stale copy could answer. A timeout shows the link
        // discarded it rather than taking it as the reply.
        board.SetSilent(c.silentBoard);
        const auto start = Clock::now();
        EXPECT_EQ(c.outcome, Outcome([&] { return c.next(link); }));
        EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), c.atLeastMs);
        board.SetSilent(false);
        // After the stale copy, the link must still pair each command with its own reply.
        EXPECT_EQ("0", Outcome([&] { return std::to_string(link.Command(0)); })) << "the link is in step again";
    }
}

TEST_F(CalibBoardLinkTest, InterruptingTheThreadEndsAWaitForTheBoard)
{
    board.SetSilent(true);
    std::string outcome = "running";
    boost::thread caller([&] {
        CalibBoardLink link(CalibFakeBoard::Port, board.Roots());
        // With no timeout, interruption is the only way the blocked read can end.
        link.comms.SetDefaultTimeoutMs(SimpleSerialComms::NoTimeout);
        try {
            link.Command(0);
            outcome = "returned";
        } catch (const boost::thread_interrupted&) {
            outcome = "interrupted";
        }
    });
    // Waits until the request has reached the board, so the interrupt hits a thread already
    // blocked on the reply.
    ASSERT_TRUE(board.WaitForRequests(1, std::chrono::seconds(5)));
    caller.interrupt();
    // A bounded join, so a read that ignores the interrupt fails the test instead of hanging it.
    ASSERT_TRUE(caller.try_join_for(boost::chrono::seconds(2)));
    EXPECT_EQ("interrupted", outcome);
}

TEST(CalibBoardHelpers, CheckFitsInByteAndBoardPathCodeAtTheirBounds)
{
    EXPECT_EQ(0, CheckFitsInByte(0));
    EXPECT_EQ(255, CheckFitsInByte(255));
    // Values above 255 throw, up to the largest 32-bit value.
    for (std::uint32_t tooBig : {256u, 0xFFFFFFFFu}) {
        try {
            CheckFitsInByte(tooBig);
            ADD_FAILURE() << tooBig;
        } catch (const std::exception& error) {
            EXPECT_STREQ("Val is too big to fit in a byte", error.what());
        }
    }

    const struct {
        int path;
        int code; // -1: refused
    } cases[] = {{-1, -1}, {0, 1}, {1, 18}, {2, 4}, {3, 8}, {4, -1}};
    for (const auto& c : cases) {
        try {
            // If a listed path throws, the catch expects -1 and the case fails. If a refused path
            // returns, the comparison with -1 fails.
            EXPECT_EQ(c.code, static_cast<int>(BoardPathCode(c.path))) << c.path;
        } catch (const std::exception& error) {
            EXPECT_EQ(-1, c.code) << c.path;
            EXPECT_STREQ("Invalid calibrated-path value", error.what());
        }
    }
}
