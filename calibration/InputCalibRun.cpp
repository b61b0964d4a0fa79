/*
 * Calibrates the 16 inputs of an Input Card against the board's references. Results are held in
 * member tables until StoreToCard writes them all in one calibration write. Each measurement
 * routes every input in turn to a reference through the board and reads an averaged raw value from
 * the card. The voltage path must be calibrated first, because MeasureTenVoltSupply and
 * CalibrateResistancePath turn raw values into volts through the voltage tables.
 * CalibrateResistancePath also needs the supply value that MeasureTenVoltSupply stores.
 */
#include "calibration/InputCalibRun.h"

#include "calibration/CalibBoardLink.h"
#include "calibration/CalibFit.h"
#include "calibration/CalibLogText.h"
#include "calibration/CalibReporter.h"
#include "calibration/ReadRawValAveraged.h"
#include "calibration/ThrowError.h"
#include "card/KorvanelCommsCommon.h"

#include <boost/thread/thread.hpp>
#include <cmath>
#include <string>
#include <vector>

namespace {

// The card's calibration entries of an Input Card.
enum InputCalibEntry : unsigned char {
    // These are the entry numbers the card's calibration writes are addressed by; StoreToCard
    // writes each of them once.
    VoltageIntercepts = 0,
    VoltageGradients = 1,
    CurrentIntercepts = 2,
    CurrentGradients = 3,
    TenVoltSupplyValue = 4,
    LowerPullUps = 5,
    UpperPullUps = 6,
    InductorResistanceValue = 7,
};

void Pause(unsigned ms)
{
    // A boost sleep is an interruption point, so an interrupted thread throws out of any pause.
    boost::this_thread::sleep_for(boost::chrono::milliseconds(ms));
}

std::vector<double> Values(const double values[16])
{
    // Copies the 16 values into a vector for the log rows.
    return std::vector<double>(values, values + InputCalibRun::NumInputs);
}

} // namespace

InputCalibRun::InputCalibRun(CalibReporter* reporter, CalibBoardLink* board, KorvanelCommsCommon* card,
                             const CalibTimings& timings)
    : reporter(reporter), board(board), card(card), timings(timings)
{
}

void InputCalibRun::MeasureAllInputs(double raw[16], unsigned pathCode, unsigned refBits, bool report)
{
    // Input 0 is routed once before the loop with the longer first pause, then routed again inside
    // the loop like every other input.
    board->SetRouting(0, pathCode, refBits);
    Pause(timings.firstRoutingPauseMs);
    for (unsigned i = 0; i < NumInputs; ++i) {
        board->SetRouting(i, pathCode, refBits);
        Pause(timings.settleAfterRoutingMs);
        // Each input is read right after its own settle pause, using the run's jitter limit and
        // sample window.
        raw[i] = ReadRawValAveraged(*card, i, allowedJitter, timings.sampleWindowMs);
        if (report)
            reporter->ReportNewCalibVal(static_cast<int>(i), raw[i]);
    }
}

void InputCalibRun::CalibrateMeasurementPath(int path, unsigned refBitsA, double realA, unsigned refBitsB, double realB)
{
    const unsigned pathCode = BoardPathCode(path);
    const double theoA = TheoreticalRawForInputPath(path, realA);
    const double theoB = TheoreticalRawForInputPath(path, realB);

    double rawA[16];
    double rawB[16];
    MeasureBothReferences(pathCode, refBitsA, theoA, rawA, refBitsB, theoB, rawB);

    double b[16];
    double g[16];
    for (unsigned i = 0; i < NumInputs; ++i) {
        // Fits real = b + g × raw through the two readings. Ideal voltage readings of 300 and 900
        // for 3 V and 9 V give g 0.01 and b 0, which are inside the limits.
        CalcStraightLineParams(rawA[i], realA, rawB[i], realB, &b[i], &g[i]);
        const std::string input = std::to_string(i + 1);
        // Each input is checked just before it is stored, so a failure at input 6 leaves inputs 1
        // to 5 already overwritten in the member tables.
        if (!CalibFit::IsWithin(g[i], CalibFit::MinInputGradient, CalibFit::MaxInputGradient))
            ThrowError("the gradient of the fitted straight line is too far off for input " + input + ": " +
                       CalibLogText::Precise(g[i]));
        if (!CalibFit::IsWithin(b[i], -CalibFit::MaxInputInterceptMagnitude, CalibFit::MaxInputInterceptMagnitude))
            ThrowError("the intercept of the fitted straight line is too far off for input " + input + ": " +
                       CalibLogText::Precise(b[i]));
        intercepts[path][i] = static_cast<float>(b[i]);
        gradients[path][i] = static_cast<float>(g[i]);
    }

    using namespace CalibLogText;
    // Nothing is logged until every input has passed its checks.
    reporter->PostLogLine(LabelledFixed3("Ref A real world val: \t", realA));
    reporter->PostLogLine(LabelledFixed3("Ref B real world val: \t", realB));
    LogRawTable(rawA, theoA, rawB, theoB);
    reporter->PostLogLine(ValueRow("Fitted intercepts:", Values(b), 5));
    reporter->PostLogLine(ValueRow("Fitted gradients:", Values(g), 5));
}

void InputCalibRun::MeasureTenVoltSupply()
{
    double v[16];
    // The supply is read on the lower-resistance routing with reference bits 0, and these readings
    // are not reported.
    MeasureAllInputs(v, BoardPathCode(2), 0, false);
    double sum = 0.0;
    for (unsigned i = 0; i < NumInputs; ++i) {
        double b = 0.0;
        double g = 0.0;
        VoltageLine(i, &b, &g);
        // Each input's raw value is turned into volts through its own voltage line. The mean of
        // the 16 is then scaled.
        sum += b + g * v[i];
    }
    tenVoltSupply = static_cast<float>(sum * TenVoltSupplyScale * (1.0 / NumInputs));
    reporter->PostLogLine(CalibLogText::LabelledFixed3("10v measured voltage: ", tenVoltSupply));
}

void InputCalibRun::CalibrateResistancePath(int path, unsigned refBitsA, double ohmsA, unsigned refBitsB, double ohmsB)
{
    const unsigned pathCode = BoardPathCode(path);
    // Each reference is taken as the input sees it, with the input's load in parallel. Both the
    // theoretical raws and the pull-up calculation use this loaded value.
    const double refA = WithInputLoad(ohmsA);
    const double refB = WithInputLoad(ohmsB);
    const double theoA = TheoreticalRawForInputPath(path, refA);
    const double theoB = TheoreticalRawForInputPath(path, refB);

    double rawA[16];
    double rawB[16];
    MeasureBothReferences(pathCode, refBitsA, theoA, rawA, refBitsB, theoB, rawB);

    double pullA[16];
    double pullB[16];
    double pullAvg[16];
    const double supply = tenVoltSupply;
    for (unsigned i = 0; i < NumInputs; ++i) {
        double b = 0.0;
        double g = 0.0;
        VoltageLine(i, &b, &g);
        // These are the voltages measured at each reference, through this input's own voltage
        // line.
        const double volts[2] = {b + g * rawA[i], b + g * rawB[i]};
        const double refs[2] = {refA, refB};
        double pulls[2];
        for (int k = 0; k < 2; ++k) {
            // A voltage outside (0, supply) gives an infinite or negative resistance.
            if (!(volts[k] > 0.0 && volts[k] < supply))
                ThrowError("can't work out the pull-up resistance of input " + std::to_string(i + 1) + ": ref " +
                           (k == 0 ? "A" : "B") + " measured " + CalibLogText::Fixed3(volts[k]) +
                           " V, which is not between 0 and the measured supply of " + CalibLogText::Fixed3(supply) +
                           " V");
            // Solves V = supply × R / (R + Rp) for the pull-up Rp: a 10 V supply, R of 1000 ohms
            // and V of 5 V give 1000 ohms.
            pulls[k] = (supply - volts[k]) * refs[k] / volts[k];
        }
        pullA[i] = pulls[0];
        pullB[i] = pulls[1];
        // The mean is converted to float, the type that is stored. The check then refuses a float
        // overflow or a mean that is not positive.
        const float average = static_cast<float>((pulls[0] + pulls[1]) * 0.5);
        if (!(std::isfinite(average) && average > 0.0f))
            ThrowError("the pull-up resistance of input " + std::to_string(i + 1) +
                       " is not a positive number: " + CalibLogText::Precise(average));
        // The table is indexed by path, so path 2 fills the lower pull-ups and path 3 the upper
        // ones, both written by StoreToCard.
        pullUpOhms[path][i] = average;
        pullAvg[i] = average;
    }

    using namespace CalibLogText;
    reporter->PostLogLine(LabelledFixed3("Ref A real world val (ohms): \t", refA));
    reporter->PostLogLine(LabelledFixed3("Ref B real world val (ohms): \t", refB));
    LogRawTable(rawA, theoA, rawB, theoB);
    reporter->PostLogLine(ValueRow("Pull-up ohms A:", Values(pullA), 2));
    reporter->PostLogLine(ValueRow("Pull-up ohms B:", Values(pullB), 2));
    reporter->PostLogLine(ValueRow("Pull-up ohms avg:", Values(pullAvg), 2));
}

void InputCalibRun::StoreToCard(float inductorResistance)
{
    // Interruption is disabled for the whole write. An interrupt requested meanwhile stays pending
    // until the scope ends, so it cannot stop the card between BeginCalibrationWrite and
    // EndCalibrationWrite.
    boost::this_thread::disable_interruption storing;
    // Each get() waits for its write to finish before the next one starts.
    card->BeginCalibrationWrite().get();
    card->WriteCalibTable(VoltageIntercepts, intercepts[0]).get();
    card->WriteCalibTable(VoltageGradients, gradients[0]).get();
    card->WriteCalibTable(CurrentIntercepts, intercepts[1]).get();
    card->WriteCalibTable(CurrentGradients, gradients[1]).get();
    card->WriteCalibValue(TenVoltSupplyValue, tenVoltSupply).get();
    card->WriteCalibTable(LowerPullUps, pullUpOhms[2]).get();
    card->WriteCalibTable(UpperPullUps, pullUpOhms[3]).get();
    card->WriteCalibValue(InductorResistanceValue, inductorResistance).get();
    card->EndCalibrationWrite().get();
}

void InputCalibRun::MeasureBothReferences(unsigned pathCode, unsigned refBitsA, double theoA, double rawA[16],
                                          unsigned refBitsB, double theoB, double rawB[16])
{
    // These fields are set before each pass so that every reported reading is shown against its
    // own reference.
    reporter->theoreticalVal = theoA;
    reporter->refPoint = 0;
    MeasureAllInputs(rawA, pathCode, refBitsA, true);
    reporter->theoreticalVal = theoB;
    reporter->refPoint = 1;
    MeasureAllInputs(rawB, pathCode, refBitsB, true);
}

void InputCalibRun::VoltageLine(unsigned i, double* intercept, double* gradient)
{
    *gradient = gradients[0][i];
    *intercept = intercepts[0][i];
    // A zero voltage gradient is refused, since it would turn every raw value into the intercept.
    if (*gradient == 0.0)
        ThrowError("no voltage cal data so can't do resistance cal");
}

void InputCalibRun::LogRawTable(const double rawA[16], double theoA, const double rawB[16], double theoB)
{
    using namespace CalibLogText;
    double discrepanciesA[16];
    double discrepanciesB[16];
    for (unsigned i = 0; i < NumInputs; ++i) {
        // A discrepancy is the raw value minus the theoretical one, so a reading above the ideal
        // shows as positive.
        discrepanciesA[i] = rawA[i] - theoA;
        discrepanciesB[i] = rawB[i] - theoB;
    }
    reporter->PostLogLine(LabelledFixed3("Ref A theoretical raw val: \t", theoA));
    reporter->PostLogLine(LabelledFixed3("Ref B theoretical raw val: \t", theoB));
    reporter->PostLogLine(NumberRow("Input number:", 1, NumInputs));
    reporter->PostLogLine(ValueRow("Ref A raw vals:", Values(rawA)));
    reporter->PostLogLine(ValueRow("Ref A discrepancies:", Values(discrepanciesA)));
    reporter->PostLogLine(ValueRow("Ref B raw vals:", Values(rawB)));
    reporter->PostLogLine(ValueRow("Ref B discrepancies:", Values(discrepanciesB)));
}
