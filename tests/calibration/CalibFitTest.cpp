/*
 * Tests the numeric helpers of calibration: the two-point straight-line fit, the ideal raw value
 * per card path, inclusive range checks, log text that ignores the global locale, and averaged raw
 * reads with a jitter limit. FitOutcome and the fixture's Outcome turn a result or a thrown
 * message into one string, so table-driven cases compare a single value. The raw-read fixture
 * wires a simulated card through a Modbus master datalink into KorvanelCommsCommon. Serve installs
 * a sample source that counts reads and records the input asked for.
 */
#include "calibration/CalibFit.h"

#include "calibration/CalibLogText.h"
#include "calibration/ReadRawValAveraged.h"
#include "card/KorvanelCommsCommon.h"
#include "comms/modbus/ModbusMasterDatalink.h"
#include "tests/support/CalibSimCard.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <locale>
#include <string>
#include <vector>

namespace {

const double notANumber = std::numeric_limits<double>::quiet_NaN();

std::string FitOutcome(double x1, double y1, double x2, double y2)
{
    // Sentinel values let the error path tell whether the fit wrote its outputs before throwing;
    // any change from 123 and 456 gives its own outcome string.
    double b = 123.0;
    double g = 456.0;
    try {
        CalcStraightLineParams(x1, y1, x2, y2, &b, &g);
    } catch (const std::exception& error) {
        if (b != 123.0 || g != 456.0)
            return "outputs written on error";
        return error.what();
    }
    return "b=" + CalibLogText::Precise(b) + " g=" + CalibLogText::Precise(g);
}

// A decimal comma, as a German locale would give.
struct CommaPunct : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
};

// Swaps the process-wide locale for the scope's lifetime and puts the previous one back on
// destruction, so the comma locale cannot leak into later tests.
class GlobalLocaleScope {
public:
    explicit GlobalLocaleScope(const std::locale& locale) : previous(std::locale::global(locale)) {}
    ~GlobalLocaleScope() { std::locale::global(previous); }

private:
    std::locale previous;
};

} // namespace

TEST(CalibFit, StraightLineThroughTwoPoints)
{
    // Worked row: (300,3) and (900,9) give gradient 6/600 = 0.01 and offset 3 - 300*0.01 = 0;
    // (100,1) and (300,2) give 1/200 = 0.005 and 1 - 0.5 = 0.5. Equal x, x values 0.0000009 apart
    // and a NaN x all get the same refusal.
    const struct {
        double x1, y1, x2, y2;
        std::string outcome;
    } cases[] = {
        {300, 3, 900, 9, "b=0 g=0.01"},
        {100, 1, 300, 2, "b=0.5 g=0.0050000000000000001"},
        {500, 3, 500, 9, "CalcStraightLineParams: gradient is too near vertical"},
        {500, 3, 500.0000009, 9, "CalcStraightLineParams: gradient is too near vertical"},
        {notANumber, 3, 500, 9, "CalcStraightLineParams: gradient is too near vertical"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.outcome, FitOutcome(c.x1, c.y1, c.x2, c.y2)) << c.x1 << " " << c.x2;
}

TEST(CalibFit, IdealRawValuesOfBothCardsAndTheirPaths)
{
    EXPECT_DOUBLE_EQ(300.0, TheoreticalRawForInputPath(0, 3.0));
    EXPECT_DOUBLE_EQ(450.0, TheoreticalRawForInputPath(1, 9.0));
    // WithInputLoad(100) lands just under 100, within 0.001 of 99.968, and path 2's ideal raw is
    // expected as 1000*R/(R+820) of that loaded value.
    const double lowerA = WithInputLoad(100.0);
    EXPECT_NEAR(99.968, lowerA, 0.001);
    EXPECT_DOUBLE_EQ(1000.0 * lowerA / (lowerA + 820.0), TheoreticalRawForInputPath(2, lowerA));
    EXPECT_DOUBLE_EQ(500.0, TheoreticalRawForInputPath(3, 10000.0));
    EXPECT_DOUBLE_EQ(1200.0, TheoreticalRawForOutputPath(0, 3.0));
    EXPECT_DOUBLE_EQ(1800.0, TheoreticalRawForOutputPath(1, 9.0));
    // Input paths -1 and 4 and output path 2 must throw.
    for (int path : {-1, 4})
        EXPECT_THROW(TheoreticalRawForInputPath(path, 1.0), std::exception);
    EXPECT_THROW(TheoreticalRawForOutputPath(2, 1.0), std::exception);
}

TEST(CalibFit, LimitsIncludeTheirEndsAndRefuseNotANumber)
{
    using CalibFit::IsWithin;
    EXPECT_TRUE(IsWithin(0.005, CalibFit::MinInputGradient, CalibFit::MaxInputGradient));
    EXPECT_TRUE(IsWithin(0.03, CalibFit::MinInputGradient, CalibFit::MaxInputGradient));
    EXPECT_TRUE(IsWithin(-40.0, -40.0, 40.0));
    EXPECT_TRUE(IsWithin(40.0, -40.0, 40.0));
    // The next double above 0.03 is refused while 0.03 itself passes, so the upper end is
    // inclusive; NaN and infinity never pass.
    EXPECT_FALSE(IsWithin(std::nextafter(0.03, 1.0), CalibFit::MinInputGradient, CalibFit::MaxInputGradient));
    EXPECT_FALSE(IsWithin(notANumber, -40.0, 40.0));
    EXPECT_FALSE(IsWithin(std::numeric_limits<double>::infinity(), -40.0, 40.0));
}

TEST(CalibLogText, RowsAndNumbersInTheClassicLocaleWhateverTheGlobalOne)
{
    // With a comma as the global decimal point, the expected dots show the text helpers format in
    // the classic locale.
    GlobalLocaleScope comma(std::locale(std::locale::classic(), new CommaPunct));
    EXPECT_EQ("1.500", CalibLogText::Fixed3(1.5));
    EXPECT_EQ("0.033333333333333333", CalibLogText::Precise(6.0 / 180.0));
    EXPECT_EQ("10v measured voltage: 10.046", CalibLogText::LabelledFixed3("10v measured voltage: ", 10.0462));

    const std::string numbers = CalibLogText::NumberRow("Input number:", 13, 16);
    EXPECT_EQ(std::string("Input number:") + std::string(7, ' ') + "\t" +
                  " ___13___\t ___14___\t ___15___\t ___16___\t",
              numbers);
    const std::string one = CalibLogText::NumberRow("Input number:", 1, 1);
    // The label is padded to 20 columns and followed by a tab, and each number takes a space, an
    // 8-character cell and a tab: 20+1+1+8+1 = 31 for one column.
    EXPECT_EQ(20u + 1u + 1u + 8u + 1u, one.size());
    EXPECT_NE(std::string::npos, one.find(" ____1___\t")) << one;

    // Values are right-aligned in 9 columns with one decimal by default, so -12.34 shows as -12.3;
    // the third argument sets the decimals, giving 0.01000 for 5.
    EXPECT_EQ(std::string("Ref A raw vals:") + std::string(5, ' ') + "\t" + "    300.0\t    -12.3\t",
              CalibLogText::ValueRow("Ref A raw vals:", {300.0, -12.34}));
    EXPECT_EQ(std::string("Fitted gradients:") + std::string(3, ' ') + "\t" + "  0.01000\t",
              CalibLogText::ValueRow("Fitted gradients:", {0.01}, 5));
}

class ReadRawValAveragedTest : public ::testing::Test {
protected:
    ReadRawValAveragedTest() : card(1), modbus(&card), comms(&modbus) {}

    // Samples come from the list in turn, the last one repeating.
    void Serve(std::vector<unsigned short> values)
    {
        // Each call bumps reads and clamps the index to the last element, so a one-value list
        // serves that value on every read.
        card.SetRawSource([this, values](unsigned input) {
            lastInput = input;
            const std::size_t n = reads++;
            return values[std::min(n, values.size() - 1)];
        });
    }

    std::string Outcome(unsigned input, unsigned jitter, unsigned windowMs = DefaultSampleWindowMs)
    {
        try {
            return CalibLogText::Precise(ReadRawValAveraged(comms, input, jitter, windowMs));
        } catch (const std::exception& error) {
            return error.what();
        }
    }

    // Members are built in declaration order, and modbus is built on card and comms on modbus, so
    // this order must stay.
    CalibSimCard card;
    ModbusMasterDatalink modbus;
    KorvanelCommsCommon comms;
    std::atomic<std::size_t> reads{0};
    // Starts at 99, an input no test asks for, so a read of input 4 shows as a change.
    std::atomic<unsigned> lastInput{99};
};

TEST_F(ReadRawValAveragedTest, TakesTenSamplesAtLeastAndGoesOnForTheWholeWindow)
{
    Serve({500});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ("500", Outcome(4, 0));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(DefaultSampleWindowMs));
    EXPECT_GE(reads.load(), MinRawSamples);
    EXPECT_EQ(4u, lastInput.load());

    reads = 0;
    Serve({10, 20, 10, 20, 10, 20, 10, 20, 10, 20, 0});
    // Alternating 10 and 20 average to 15 within jitter 20; with a zero window the reader stops at
    // exactly MinRawSamples, so the trailing 0 is never read.
    EXPECT_EQ("15", Outcome(0, 20, 0)) << "without a window exactly ten samples";
    EXPECT_EQ(MinRawSamples, reads.load());
}

TEST_F(ReadRawValAveragedTest, JitterUpToTheLimitIsAcceptedAndOneMoreCountIsNot)
{
    // One count over the limit is refused and the message reports the spread; nine 700s and one
    // 703 average to 700.3, printed at full precision. Input 2 is reported as IO point number 3.
    const struct {
        std::vector<unsigned short> samples;
        unsigned jitter;
        std::string outcome;
    } cases[] = {
        {{700}, 0, "700"},
        {{700, 701, 700}, 0, "too much jitter (1 counts) in reading raw val of IO point number 3"},
        {{700, 703, 700, 700, 700, 700, 700, 700, 700, 700}, 3, "700.29999999999995"},
        {{700, 704, 700}, 3, "too much jitter (4 counts) in reading raw val of IO point number 3"},
    };
    for (const auto& c : cases) {
        reads = 0;
        Serve(c.samples);
        EXPECT_EQ(c.outcome, Outcome(2, c.jitter, 0)) << c.jitter;
    }
}
