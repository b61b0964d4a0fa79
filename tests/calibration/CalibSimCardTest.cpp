#include "card/KorvanelCommsCommon.h"
#include "comms/modbus/ModbusError.h"
#include "tests/support/CalibBench.h"

#include <array>
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// What taking the future gave: "ok" or the Modbus error's kind and code.
template <typename T>
std::string Outcome(boost::future<T> future)
{
    try {
        future.get();
        return "ok";
    } catch (const Modbus::Error& error) {
        return "kind " + std::to_string(error.kind) + " code " + std::to_string(error.exceptionCode);
    }
}

} // namespace

// The simulated cards stand in for the real ones in the calibration window's tests too: what
// those runs rely on beyond the sequences is checked here.
TEST(CalibSimCard, SerialNumberBackupAndTheBusyPeriodAfterAStore)
{
    CalibBench bench(CalibBench::Mode::Outputs, CalibJig::Settings(), 0, 202);
    // Long enough that a loaded machine still sends the two requests below inside it.
    bench.outputCard.SetBusyPeriod(std::chrono::seconds(2));
    KorvanelCommsCommon input(&bench.inputModbus);
    KorvanelCommsCommon output(&bench.outputModbus);

    EXPECT_EQ(0, input.GetSerialNumber().get());
    input.SetSerialNumber(4321).get();
    EXPECT_EQ(4321, input.GetSerialNumber().get());
    EXPECT_EQ(CalibSimCard::DefaultWatchdogDelay, output.GetWatchdogDelayUntilBusOff().get());

    // A table written outside a calibration write is refused; inside it lands at the end.
    std::array<float, 16> table{};
    table[3] = 0.0025f;
    EXPECT_EQ("kind 2 code 4", Outcome(output.WriteCalibTable(1, table)));
    output.BeginCalibrationWrite().get();
    output.WriteCalibTable(1, table).get();
    EXPECT_EQ(0.0f, bench.outputCard.Entry(1)[3]);
    output.EndCalibrationWrite().get();
    EXPECT_EQ(0.0025f, bench.outputCard.Entry(1)[3]);

    // Busy for a while after the store: every request, the backup's read included.
    EXPECT_EQ("kind 2 code 6", Outcome(output.ReadConfig()));
    EXPECT_EQ("kind 2 code 6", Outcome(output.SetWatchdogDelayUntilBusOff(30)));
    ASSERT_TRUE(bench.outputCard.WaitFor(
        [&](const CalibSimCard&) { return Outcome(output.GetWatchdogDelayUntilBusOff()) == "ok"; },
        std::chrono::seconds(20)));
    const std::vector<unsigned char> backup = output.ReadConfig().get();
    const std::vector<unsigned char> config = bench.outputCard.ConfigBytes();
    ASSERT_EQ(10u + config.size() + 16u * 8u, backup.size());
    EXPECT_EQ(2, backup[0]);
    EXPECT_EQ(2, backup[1]);
    EXPECT_EQ(config,
              std::vector<unsigned char>(backup.begin() + 6, backup.begin() + 6 + static_cast<long>(config.size())));
    EXPECT_GT(config.size(), 2 * CalibSimCard::ConfigChunkBytes) << "the configuration takes several chunks";
}
