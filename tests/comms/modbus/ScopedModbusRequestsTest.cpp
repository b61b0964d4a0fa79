/*
 * Checks that ScopedModbusRequests turns each read and write into the right function byte and data
 * bytes, decodes replies into typed values, refuses bad sizes before any traffic, fails requests
 * on malformed replies, and cancels only its own requests when destroyed. Each test issues a
 * request, waits for the frame to reach the FakeByteLink, checks it, then delivers a CRC-framed
 * reply so the returned future resolves. Frames go out one at a time, so each reply answers the
 * frame just checked.
 */
#include "comms/modbus/ScopedModbusRequests.h"

#include "comms/modbus/ModbusError.h"
#include "tests/support/CaughtError.h"
#include "tests/support/FakeByteLink.h"

#include <chrono>
#include <gtest/gtest.h>
#include <memory>

namespace {

using Bytes = std::vector<unsigned char>;
using namespace std::chrono_literals;

// Members are built in order: link, then datalink over it, then requests over datalink, so the
// order of the fields matters.
class RequestsTest : public ::testing::Test {
protected:
    // The data part of the last frame sent, once it has been sent.
    Bytes SentData(std::size_t count)
    {
        // Sent frames are laid out as address byte, function byte, data, then two CRC bytes; the
        // slice below keeps only the data.
        EXPECT_TRUE(link.WaitForSent(count, 5000ms));
        const Bytes frame = link.SentFrames().at(count - 1);
        return Bytes(frame.begin() + 2, frame.end() - 2);
    }

    // count is one-based: 1 reads the first frame sent.
    unsigned SentFunction(std::size_t count) { return link.SentFrames().at(count - 1).at(1); }

    // Answers the request in flight with function and data.
    void Reply(unsigned char function, const Bytes& data)
    {
        // Replies always come from address 0x01; WithCrc appends the checksum the datalink
        // verifies.
        Bytes frame = {0x01, function};
        frame.insert(frame.end(), data.begin(), data.end());
        link.Deliver(WithCrc(frame));
    }

    FakeByteLink link;
    ModbusMasterDatalink datalink{&link};
    ScopedModbusRequests requests{&datalink};
};

TEST_F(RequestsTest, ReadsEncodeTheirRequestsAndDecodeTheirReplies)
{
    // With 0 first, function 4 goes out; with 1, function 3. Address 900 is 0x0384; 3 registers
    // are 0x0003.
    auto regs = requests.ReadRegisters(0, 900, 3);
    EXPECT_EQ(SentFunction(1), 4u);
    EXPECT_EQ(SentData(1), (Bytes{0x03, 0x84, 0x00, 0x03}));
    // Byte count 6, then three big-endian registers 1, 2, 3.
    Reply(4, {0x06, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03});
    EXPECT_EQ(regs.get(), (std::vector<unsigned short>{1, 2, 3}));

    // Two floats take four registers; 9000 is 0x2328.
    auto floats = requests.ReadFloats(1, 9000, 2);
    EXPECT_EQ(SentFunction(2), 3u);
    EXPECT_EQ(SentData(2), (Bytes{0x23, 0x28, 0x00, 0x04}));
    // 0x3F800000 and 0x40000000 are IEEE 1.0f and 2.0f, high word first.
    Reply(3, {0x08, 0x3F, 0x80, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00});
    EXPECT_EQ(floats.get(), (std::vector<float>{1.0f, 2.0f}));

    auto bools = requests.ReadBools(1, 930, 10);
    EXPECT_EQ(SentFunction(3), 1u);
    EXPECT_EQ(SentData(3), (Bytes{0x03, 0xA2, 0x00, 0x0A}));
    // Bits are low-first: bit 0 of 0x01 is coil 0; bit 1 of the second byte 0x02 is coil 8 + 1 =
    // 9.
    Reply(1, {0x02, 0x01, 0x02});
    const std::vector<bool> bits = bools.get();
    ASSERT_EQ(bits.size(), 10u);
    for (std::size_t i = 0; i < bits.size(); ++i)
        EXPECT_EQ(bits[i], i == 0 || i == 9) << i;

    auto ints = requests.ReadRegistersAsInt16s(1, 0, 1);
    SentData(4);
    // 0xFFFE read as signed is -2.
    Reply(3, {0x02, 0xFF, 0xFE});
    EXPECT_EQ(ints.get(), (std::vector<short>{-2}));

    // Five characters round up to three registers; 9600 is 0x2580.
    auto text = requests.ReadRegistersAsString(0, 9600, 5);
    EXPECT_EQ(SentData(5), (Bytes{0x25, 0x80, 0x00, 0x03}));
    // Text ends at the first zero byte, so 'Z' after it is dropped.
    Reply(4, {0x06, 'A', 'B', 0x00, 'Z', 0x00, 0x00});
    EXPECT_EQ(text.get(), "AB");

    // The sent length byte 0x04 counts the two bytes of 9 plus two payload bytes; the reply's
    // echoed 00 09 is stripped from the result.
    auto hlw = requests.HlwCommand(9, {0x00, 0x05});
    EXPECT_EQ(SentFunction(6), 100u);
    EXPECT_EQ(SentData(6), (Bytes{0x04, 0x00, 0x09, 0x00, 0x05}));
    Reply(100, {0x04, 0x00, 0x09, 0xAA, 0xBB});
    EXPECT_EQ(hlw.get(), (Bytes{0xAA, 0xBB}));
}

TEST_F(RequestsTest, WritesEncodeTheirRequests)
{
    const struct {
        const char* name;
        std::function<boost::future<void>(ScopedModbusRequests&)> write;
        unsigned function;
        Bytes data;
    } cases[] = {
        {"signed register",
         [](ScopedModbusRequests& r) { return r.WriteRegister(5, short(-2)); },
         6,
         {0x00, 0x05, 0xFF, 0xFE}},
        {"coil on", [](ScopedModbusRequests& r) { return r.WriteBool(930, true); }, 5, {0x03, 0xA2, 0xFF, 0x00}},
        {"float",
         [](ScopedModbusRequests& r) { return r.WriteFloat(7, 1.0f); },
         16,
         {0x00, 0x07, 0x00, 0x02, 0x04, 0x3F, 0x80, 0x00, 0x00}},
        {"uint32",
         [](ScopedModbusRequests& r) { return r.WriteUInt32(7, 0x01020304u); },
         16,
         {0x00, 0x07, 0x00, 0x02, 0x04, 1, 2, 3, 4}},
        {"text, own length",
         [](ScopedModbusRequests& r) { return r.WriteRegistersAsString(1, "ABC", 0); },
         16,
         {0x00, 0x01, 0x00, 0x02, 0x04, 'A', 'B', 'C', 0}},
        {"text, padded",
         [](ScopedModbusRequests& r) { return r.WriteRegistersAsString(1, "ABC", 8); },
         16,
         {0x00, 0x01, 0x00, 0x04, 0x08, 'A', 'B', 'C', 0, 0, 0, 0, 0}},
        {"text, cut",
         [](ScopedModbusRequests& r) { return r.WriteRegistersAsString(1, "ABC", 2); },
         16,
         {0x00, 0x01, 0x00, 0x01, 0x02, 'A', 'B'}},
        {"empty text",
         [](ScopedModbusRequests& r) { return r.WriteRegistersAsString(1, "", 0); },
         16,
         {0x00, 0x01, 0x00, 0x00, 0x00}},
        {"empty text, padded",
         [](ScopedModbusRequests& r) { return r.WriteRegistersAsString(1, "", 2); },
         16,
         {0x00, 0x01, 0x00, 0x01, 0x02, 0, 0}},
    };
    // Frames sent so far, used as the one-based index into SentFrames.
    std::size_t sent = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto done = c.write(requests);
        ++sent;
        EXPECT_EQ(SentFunction(sent), c.function);
        const Bytes data = SentData(sent);
        EXPECT_EQ(data, c.data);
        // A write reply echoes the first four data bytes: address plus value or register count.
        Reply(static_cast<unsigned char>(c.function), Bytes(data.begin(), data.begin() + 4));
        EXPECT_NO_THROW(done.get());
    }

    // 246 bytes are 123 registers; address, count and byte count add 5, giving 251.
    auto data = requests.WriteRegistersAsData(0, Bytes(246, 0x5A));
    EXPECT_EQ(SentData(++sent).size(), 251u);
    Reply(16, {0x00, 0x00, 0x00, 0x7B});
    EXPECT_NO_THROW(data.get());
}

TEST_F(RequestsTest, RefusalsBeforeAnyTraffic)
{
    // A zero count resolves at once with an empty result and sends nothing.
    auto none = requests.ReadRegisters(1, 900, 0);
    ASSERT_TRUE(none.is_ready());
    EXPECT_TRUE(none.get().empty());

    // Both 0 and 2001 coils are refused through the future, not thrown by the call.
    for (unsigned count : {0u, 2001u}) {
        auto bools = requests.ReadBools(1, 0, count);
        ASSERT_TRUE(bools.is_ready());
        EXPECT_EQ(ErrorText<Modbus::Error>([&]() { bools.get(); }), "too few/many discrete vals in one go");
    }
    // An odd byte count and 248 bytes (124 registers, over 123) throw from the call itself.
    EXPECT_THROW(requests.WriteRegistersAsData(0, Bytes(3, 0)), Modbus::Error);
    EXPECT_EQ(ErrorText<std::exception>([&]() { requests.WriteRegistersAsData(0, Bytes(248, 0)); }),
              "WriteRegistersData: num bytes must be <= 123");
    EXPECT_THROW(requests.HlwCommand(1, Bytes(250, 0)), Modbus::Error);

    // More registers than one reply frame can carry.
    const std::function<void()> overLongReads[] = {
        [&]() { requests.ReadRegisters(1, 0, 126).get(); },
        [&]() { requests.ReadRegistersAsInt16s(0, 0, 126).get(); },
        [&]() { requests.ReadFloats(1, 0, 63).get(); },
        [&]() { requests.ReadUInt32s(1, 0, 63).get(); },
        [&]() { requests.ReadRegistersAsData(1, 0, 251).get(); },
        [&]() { requests.ReadRegistersAsString(1, 0, 252).get(); },
        [&]() { requests.ReadRegisters(1, 0, 65536 + 10).get(); },
    };
    // A reply carries at most 250 data bytes (125 registers), so 126 registers, 63 floats or
    // uint32s, 251 bytes and 252 characters each need 126 and are refused; 65546 is refused too,
    // though it reads as 10 in 16 bits.
    for (const auto& read : overLongReads) {
        const auto e = CaughtError<Modbus::Error>(read);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->kind, 0u);
        EXPECT_STREQ(e->what(), "too many registers in one go");
    }
    // None of the refused requests reached the link.
    EXPECT_FALSE(link.WaitForSent(1, 50ms));
}

TEST_F(RequestsTest, AReadOfTheMostRegistersAFrameCarriesGoesOut)
{
    // 125 is 0x7D; the reply's byte count 0xFA is 250.
    auto regs = requests.ReadRegisters(1, 0, 125);
    EXPECT_EQ(SentData(1), (Bytes{0x00, 0x00, 0x00, 0x7D}));
    Bytes reply = {0xFA};
    reply.resize(251, 0x01);
    Reply(3, reply);
    EXPECT_EQ(regs.get(), std::vector<unsigned short>(125, 0x0101));

    // 250 characters need 125 registers; the 0x01 fill has no zero byte, so all 250 come back.
    auto text = requests.ReadRegistersAsString(1, 0, 250);
    EXPECT_EQ(SentData(2), (Bytes{0x00, 0x00, 0x00, 0x7D}));
    Reply(3, reply);
    EXPECT_EQ(text.get().size(), 250u);
}

TEST_F(RequestsTest, BadRepliesFailTheirRequestAsTheyShould)
{
    auto coil = requests.WriteBool(930, true);
    SentData(1);
    // 0x1234 is not a coil value, so the write fails.
    Reply(5, {0x03, 0xA2, 0x12, 0x34});
    EXPECT_EQ(ErrorText<Modbus::Error>([&]() { coil.get(); }), "Non-bool response recieved from Write Bool request");

    // The over-long write reply is plain: only its text arrives.
    auto reg = requests.WriteRegister(1, static_cast<unsigned short>(1));
    SentData(2);
    // Five data bytes where a register write reply has four.
    Reply(6, {0x00, 0x01, 0x00, 0x01, 0x00});
    EXPECT_EQ(PlainErrorText<Modbus::Error>([&]() { reg.get(); }),
              "Invalid response recieved from Write Registers request");

    // A function-100 reply that passed its CRC but is shorter than its length byte says keeps waiting.
    auto hlw = requests.HlwCommand(9, {});
    SentData(3);
    // The length byte says 7 but only three bytes follow; the request stays pending until it times
    // out.
    Reply(100, {0x07, 0x00, 0x09, 0xAA});
    ASSERT_TRUE(link.WaitUntilDelivered(5000ms));
    EXPECT_FALSE(hlw.is_ready());
    EXPECT_THROW(hlw.get(), Modbus::TimeoutError);

    auto empty = requests.HlwCommand(9, {});
    SentData(4);
    // Length 2 covers only the echoed 00 09, leaving no payload.
    Reply(100, {0x02, 0x00, 0x09});
    EXPECT_TRUE(empty.get().empty());
}

TEST_F(RequestsTest, DestroyingAScopeCancelsOnlyItsOwnRequests)
{
    // A second scope sharing the fixture's datalink and link.
    auto owner = std::make_unique<ScopedModbusRequests>(&datalink);
    auto inFlight = owner->ReadRegister(1, 1);
    auto waiting1 = owner->ReadRegister(1, 2);
    auto waiting2 = owner->ReadRegister(1, 3);
    auto others = requests.ReadRegister(1, 4);
    // The first request is on the wire before its owner goes away.
    ASSERT_TRUE(link.WaitForSent(1, 5000ms));
    owner.reset();
    // Queued requests of the destroyed scope fail at once.
    EXPECT_THROW(waiting1.get(), boost::broken_promise);
    EXPECT_THROW(waiting2.get(), boost::broken_promise);

    Reply(3, {0x02, 0x00, 0x01}); // the late reply to the abandoned request is discarded
    EXPECT_EQ(SentData(2), (Bytes{0x00, 0x04, 0x00, 0x01})) << "the other owner's request goes out next";
    Reply(3, {0x02, 0x00, 0x04});
    EXPECT_EQ(others.get(), 4);
    EXPECT_THROW(inFlight.get(), boost::broken_promise);
    // Only the first request and the other scope's request were ever sent.
    EXPECT_EQ(link.SentCount(), 2u);
}

} // namespace
