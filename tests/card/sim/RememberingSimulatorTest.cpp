/*
 * Tests the remembering simulator, a Modbus slave that stores what is written and answers reads
 * from that store. SimulatorProbe adds a CRC to each frame it sends and waits on a promise that
 * the simulator's reply signal fulfils. A mutex-guarded pending pointer hands that promise between
 * the asking thread and the reply callback. The tests cover frames that get no answer and a bad
 * CRC answered anyway. They also cover exception replies, register blocks that reads run across,
 * input blocks that must match exactly, and single writes with coil and discrete-input bits.
 */
#include "card/sim/RememberingSimulator.h"

#include "comms/modbus/ModbusCrc16.h"
#include "tests/support/FakeByteLink.h"

#include <boost/thread/future.hpp>
#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<unsigned char>;

// Sends raw frames to a simulator and collects its reply frames.
class SimulatorProbe {
public:
    // The connection is declared first and built first. scoped_connection disconnects when the
    // probe is destroyed, so no reply reaches a dead probe.
    explicit SimulatorProbe(ModbusSimulator& sim)
        : connection(sim.ConnectRx([this](Bytes& bytes) { OnReply(bytes); })), sim(sim)
    {
    }

    // The reply frame, or empty when none came within the limit.
    Bytes Ask(const Bytes& frameWithoutCrc, std::chrono::milliseconds limit = std::chrono::milliseconds(2000))
    {
        boost::promise<Bytes> promise;
        boost::future<Bytes> future = promise.get_future();
        {
            boost::lock_guard<boost::mutex> lock(mutex);
            // Pending is set before Send so that a reply delivered while Send runs still finds the
            // promise.
            pending = &promise;
        }
        sim.Send(WithCrc(frameWithoutCrc));
        const bool answered =
            future.wait_for(boost::chrono::milliseconds(limit.count())) == boost::future_status::ready;
        // Clearing pending under the lock before the promise leaves scope means a reply arriving
        // after the limit is dropped rather than touching a gone promise.
        boost::lock_guard<boost::mutex> lock(mutex);
        pending = nullptr;
        return answered ? future.get() : Bytes();
    }

    // The reply's data part after the function code, CRC checked and stripped.
    static Bytes Data(const Bytes& reply)
    {
        EXPECT_TRUE(ModbusMasterDatalinkCrcOk(reply));
        // Drops the node and function bytes in front and the two CRC bytes behind.
        return Bytes(reply.begin() + 2, reply.end() - 2);
    }

private:
    static bool ModbusMasterDatalinkCrcOk(const Bytes& frame)
    {
        if (frame.size() < 4)
            return false;
        const std::uint16_t crc = ModbusCrc16(frame.data(), static_cast<std::uint16_t>(frame.size() - 2));
        // The CRC is stored low byte first.
        return frame[frame.size() - 2] == (crc & 0xFF) && frame[frame.size() - 1] == (crc >> 8);
    }

    void OnReply(const Bytes& bytes)
    {
        boost::lock_guard<boost::mutex> lock(mutex);
        // Only the first reply per Ask is taken; pending is then cleared, so any extra replies are
        // ignored.
        if (pending)
            pending->set_value(bytes);
        pending = nullptr;
    }

    boost::signals2::scoped_connection connection;
    ModbusSimulator& sim;
    boost::mutex mutex;
    boost::promise<Bytes>* pending = nullptr;
};

class RememberingSimulatorTest : public ::testing::Test {
protected:
    RememberingSimulator sim;
    SimulatorProbe probe{sim};
};

TEST_F(RememberingSimulatorTest, IgnoresShortFramesAndOtherNodes)
{
    EXPECT_TRUE(probe.Ask({0x01}, std::chrono::milliseconds(100)).empty()); // 3 bytes with its CRC
    // A write for node 2 is not answered and stores nothing at register 5.
    EXPECT_TRUE(probe.Ask({0x02, 0x06, 0x00, 0x05, 0x00, 0x07}, std::chrono::milliseconds(100)).empty());
    EXPECT_TRUE(sim.HoldingBlock(5).empty());
}

TEST_F(RememberingSimulatorTest, AnswersAFrameWithAWrongCrcAsACorrectOne)
{
    Bytes frame = WithCrc({0x01, 0x06, 0x00, 0x05, 0x00, 0x07});
    // With the last CRC byte spoiled, a reply still comes and the write is stored. The probe is
    // bypassed because Ask always adds a correct CRC.
    frame.back() ^= 0xFF;
    boost::promise<Bytes> got;
    auto c = sim.ConnectRx([&](Bytes& b) { got.set_value(b); });
    sim.Send(frame);
    auto f = got.get_future();
    ASSERT_EQ(f.wait_for(boost::chrono::seconds(2)), boost::future_status::ready);
    EXPECT_EQ(sim.HoldingBlock(5), (Bytes{0x00, 0x07}));
    c.disconnect();
}

struct ExceptionCase {
    const char* name;
    Bytes request;
    Bytes reply; // without CRC
};

TEST_F(RememberingSimulatorTest, RefusesWithExceptionCodes)
{
    // Each reply is the node, the function with bit 0x80 set, and a Modbus exception code: 1 for a
    // function it does not handle, including 100, and 3 for data it rejects. 0x07D1 asks for 2001
    // coils, and 0xFFFF plus 2 runs past the last address.
    const ExceptionCase cases[] = {
        {"unknown function", {0x01, 0x07, 0x00, 0x00, 0x00, 0x01}, {0x01, 0x87, 0x01}},
        {"unknown function, short data", {0x01, 0x07, 0x00, 0x00}, {0x01, 0x87, 0x03}},
        {"function 100", {0x01, 0x64, 0x04, 0x00, 0x09, 0x00, 0x05}, {0x01, 0xE4, 0x01}},
        {"short data", {0x01, 0x03, 0x00, 0x00}, {0x01, 0x83, 0x03}},
        {"coil value not 0 or FF00", {0x01, 0x05, 0x00, 0x05, 0x12, 0x34}, {0x01, 0x85, 0x03}},
        {"too many bits", {0x01, 0x01, 0x00, 0x00, 0x07, 0xD1}, {0x01, 0x81, 0x03}},
        {"bits past the end", {0x01, 0x02, 0xFF, 0xFF, 0x00, 0x02}, {0x01, 0x82, 0x03}},
        {"short write registers", {0x01, 0x10, 0x00, 0x00, 0x00, 0x01}, {0x01, 0x90, 0x03}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(probe.Ask(c.request), WithCrc(c.reply));
    }
    // The refused coil write left coil 5 clear.
    EXPECT_FALSE(sim.Coil(5));
}

TEST_F(RememberingSimulatorTest, RemembersRegisterBlocksAsWritten)
{
    Bytes write = {0x01, 0x10, 0x23, 0xF0, 0x00, 0x14, 0x28}; // 20 registers at 9200
    Bytes block;
    for (int i = 0; i < 40; ++i)
        block.push_back(static_cast<unsigned char>(i + 1));
    write.insert(write.end(), block.begin(), block.end());
    // The reply echoes the address and count without the data.
    EXPECT_EQ(probe.Ask(write), WithCrc({0x01, 0x10, 0x23, 0xF0, 0x00, 0x14}));

    Bytes expected = {0x28};
    expected.insert(expected.end(), block.begin(), block.end());
    // The read returns the byte count 0x28 = 40 and the 40 bytes as written.
    EXPECT_EQ(SimulatorProbe::Data(probe.Ask({0x01, 0x03, 0x23, 0xF0, 0x00, 0x14})), expected);

    // 40 registers: the block, then zeros because nothing is stored under 9201.
    Bytes longer = {0x50};
    longer.insert(longer.end(), block.begin(), block.end());
    // 81 bytes are the byte count 0x50 plus 80 data bytes.
    longer.resize(81, 0);
    EXPECT_EQ(SimulatorProbe::Data(probe.Ask({0x01, 0x03, 0x23, 0xF0, 0x00, 0x28})), longer);

    // With a block under 9201 the read continues into it.
    sim.SetHoldingBlock(9201, Bytes(40, 0xAA));
    Bytes joined = {0x50};
    joined.insert(joined.end(), block.begin(), block.end());
    joined.insert(joined.end(), 40, 0xAA);
    EXPECT_EQ(SimulatorProbe::Data(probe.Ask({0x01, 0x03, 0x23, 0xF0, 0x00, 0x28})), joined);

    // A block longer than what is still wanted fails the read.
    EXPECT_EQ(probe.Ask({0x01, 0x03, 0x23, 0xF0, 0x00, 0x01}), WithCrc({0x01, 0x83, 0x03}));
}

TEST_F(RememberingSimulatorTest, InputRegistersAnswerOnlyAnExactBlock)
{
    sim.SetInputBlock(900, {0, 1, 0, 2, 0, 3});
    // A 3-register read at 900 (0x0384) matches the stored block. A 2-register read gets zeros
    // rather than the block's first part.
    EXPECT_EQ(SimulatorProbe::Data(probe.Ask({0x01, 0x04, 0x03, 0x84, 0x00, 0x03})), (Bytes{6, 0, 1, 0, 2, 0, 3}));
    EXPECT_EQ(SimulatorProbe::Data(probe.Ask({0x01, 0x04, 0x03, 0x84, 0x00, 0x02})), (Bytes{4, 0, 0, 0, 0}));
}

TEST_F(RememberingSimulatorTest, SingleWritesAndBits)
{
    EXPECT_EQ(probe.Ask({0x01, 0x06, 0x00, 0x05, 0xFF, 0xFE}), WithCrc({0x01, 0x06, 0x00, 0x05, 0xFF, 0xFE}));
    EXPECT_EQ(sim.HoldingBlock(5), (Bytes{0xFF, 0xFE}));

    // Ten coils need 2 bytes. Coil 9, set with FF00, is bit 1 of the second byte, 0x02.
    EXPECT_EQ(SimulatorProbe::Data(probe.Ask({0x01, 0x01, 0x00, 0x00, 0x00, 0x0A})), (Bytes{2, 0, 0}));
    EXPECT_EQ(probe.Ask({0x01, 0x05, 0x00, 0x09, 0xFF, 0x00}), WithCrc({0x01, 0x05, 0x00, 0x09, 0xFF, 0x00}));
    EXPECT_EQ(SimulatorProbe::Data(probe.Ask({0x01, 0x01, 0x00, 0x00, 0x00, 0x0A})), (Bytes{2, 0x00, 0x02}));

    // Write multiple coils 10..19 with bits 1,0,1,... then read them back.
    EXPECT_EQ(probe.Ask({0x01, 0x0F, 0x00, 0x0A, 0x00, 0x0A, 0x02, 0x55, 0x01}),
              WithCrc({0x01, 0x0F, 0x00, 0x0A, 0x00, 0x0A}));
    // 0x55 sets coils 10, 12, 14 and 16, 0x01 sets coil 18, and they read back unchanged.
    EXPECT_EQ(SimulatorProbe::Data(probe.Ask({0x01, 0x01, 0x00, 0x0A, 0x00, 0x0A})), (Bytes{2, 0x55, 0x01}));

    sim.SetCoil(65535, true);
    // Coil 65535 is the second bit read from 65534, so 0x02; discrete input 3 is bit 3, so 0x08.
    EXPECT_EQ(SimulatorProbe::Data(probe.Ask({0x01, 0x01, 0xFF, 0xFE, 0x00, 0x02})), (Bytes{1, 0x02}));
    sim.SetDiscreteInput(3, true);
    EXPECT_EQ(SimulatorProbe::Data(probe.Ask({0x01, 0x02, 0x00, 0x00, 0x00, 0x04})), (Bytes{1, 0x08}));
}

} // namespace
