/*
 * Fits a generation line for each output from two reference points. For each point, every output
 * of the path is set to one raw code and the run waits for them to settle. The Input Card's
 * averaged reading is then turned back into a real value through that card's own calibration
 * mapping. The line through (theoretical raw A, real read A) and (theoretical raw B, real read B)
 * gives each output's intercept and gradient, which are checked against the CalibFit limits and
 * kept per path. StoreToCard reads paths 0 and 1 with map::operator[], so any entry never fitted
 * (outputs 0 to 11 for path 1) is written as zero.
 */
#include "calibration/OutputCalibRun.h"

#include "calibration/CalibCardChecks.h"
#include "calibration/CalibFit.h"
#include "calibration/CalibLogText.h"
#include "calibration/CalibReporter.h"
#include "calibration/CalibrationMapping.h"
#include "calibration/ReadRawValAveraged.h"
#include "calibration/ThrowError.h"
#include "card/KorvanelCommsCommon.h"

#include <boost/thread/thread.hpp>
#include <string>
#include <vector>

OutputCalibRun::OutputCalibRun(CalibReporter* reporter, KorvanelCommsCommon* inputCard, KorvanelCommsCommon* outputCard,
                               const CalibTimings& timings)
    : reporter(reporter), inputCard(inputCard), outputCard(outputCard), timings(timings)
{
}

void OutputCalibRun::MeasureAllOutputs(double raw[16], unsigned short code, const ExpectedRaw& expected, int start)
{
    // Every output is set before any is read, so one settle wait covers them all. Each set is
    // awaited, so the card has answered before the wait starts.
    for (unsigned i = static_cast<unsigned>(start); i < NumOutputs; ++i)
        outputCard->SetRawOutputValue(i, code).get();
    boost::this_thread::sleep_for(boost::chrono::milliseconds(timings.outputSettleMs));
    for (unsigned i = static_cast<unsigned>(start); i < NumOutputs; ++i) {
        // Input i is read for output i, which relies on input i being wired to output i. The
        // theoretical value is set before each report because the report carries it.
        raw[i] = ReadRawValAveraged(*inputCard, i, allowedJitter, timings.sampleWindowMs);
        reporter->theoreticalVal = expected(i);
        reporter->ReportNewCalibVal(static_cast<int>(i), raw[i]);
    }
}

void OutputCalibRun::CalibrateGenerationPath(int path, double realA, double realB)
{
    // Current generation uses only outputs 12 to 15, so for path 1 the outputs below start are
    // never set, read or fitted.
    const unsigned start = path == 1 ? FirstCurrentOutput : 0;
    reporter->path = path;
    // The theoretical raw values are the x of the fit. The codes actually written come from
    // OutputCodeForReference, which the sequence has already called for every reference before any
    // write.
    const double theoA = TheoreticalRawForOutputPath(path, realA);
    const double theoB = TheoreticalRawForOutputPath(path, realB);
    const unsigned short codeA = CalibCardChecks::OutputCodeForReference(path, realA);
    const unsigned short codeB = CalibCardChecks::OutputCodeForReference(path, realB);
    // Uses the Input Card's calibration for the same path. RawFromReal gives the expected raw
    // value for each report, and RealFromRaw turns the averaged readings back into real values.
    const CalibrationMapping mapping(path, inputCard);

    double rawA[16] = {};
    double rawB[16] = {};
    // refPoint tells the reporter which reference the following reports belong to, so it must be
    // set before each MeasureAllOutputs.
    reporter->refPoint = 0;
    MeasureAllOutputs(
        rawA, codeA, [&](unsigned i) { return mapping.RawFromReal(static_cast<int>(i), realA); },
        static_cast<int>(start));
    reporter->refPoint = 1;
    MeasureAllOutputs(
        rawB, codeB, [&](unsigned i) { return mapping.RawFromReal(static_cast<int>(i), realB); },
        static_cast<int>(start));

    // These vectors collect only the fitted outputs, so the log rows line up with the numbers
    // start+1 to 16.
    std::vector<double> readA, readB, discrepanciesA, discrepanciesB, fittedB, fittedG;
    for (unsigned i = start; i < NumOutputs; ++i) {
        const double yA = mapping.RealFromRaw(static_cast<int>(i), rawA[i]);
        const double yB = mapping.RealFromRaw(static_cast<int>(i), rawB[i]);
        double b = 0.0;
        double g = 0.0;
        // Follows real = intercept + gradient x raw. Example: theoA 1000 read as 1.0 and theoB
        // 3000 read as 3.0 give g = 2.0/2000 = 0.001 and b = 1.0 - 0.001 x 1000 = 0.
        CalcStraightLineParams(theoA, yA, theoB, yB, &b, &g);
        const std::string output = std::to_string(i + 1);
        // A failing limit throws and ends the whole path, so none of its log lines are posted.
        // Values already stored for lower outputs stay in the maps.
        if (!CalibFit::IsWithin(g, CalibFit::MinOutputGradient, CalibFit::MaxOutputGradient))
            ThrowError("the gradient of the fitted straight line is too far off for output " + output + ": " +
                       CalibLogText::Precise(g));
        if (!CalibFit::IsWithin(b, -CalibFit::MaxOutputInterceptMagnitude, CalibFit::MaxOutputInterceptMagnitude))
            ThrowError("the intercept of the fitted straight line is too far off for output " + output + ": " +
                       CalibLogText::Precise(b));
        // Narrowed to float because the card tables are arrays of float.
        intercepts[path][i] = static_cast<float>(b);
        gradients[path][i] = static_cast<float>(g);
        readA.push_back(yA);
        readB.push_back(yB);
        discrepanciesA.push_back(yA - realA);
        discrepanciesB.push_back(yB - realB);
        fittedB.push_back(b);
        fittedG.push_back(g);
    }

    using namespace CalibLogText;
    reporter->PostLogLine(LabelledFixed3("Ref A real world val: \t", realA));
    reporter->PostLogLine(LabelledFixed3("Ref B real world val: \t", realB));
    reporter->PostLogLine(LabelledFixed3("Ref A theoretical raw val: \t", theoA));
    reporter->PostLogLine(LabelledFixed3("Ref B theoretical raw val: \t", theoB));
    reporter->PostLogLine(NumberRow("Input number:", start + 1, NumOutputs));
    reporter->PostLogLine(ValueRow("Ref A read value:", readA, 3));
    reporter->PostLogLine(ValueRow("Ref A discrepancies:", discrepanciesA, 3));
    reporter->PostLogLine(ValueRow("Ref B read value:", readB, 3));
    reporter->PostLogLine(ValueRow("Ref B discrepancies:", discrepanciesB, 3));
    reporter->PostLogLine(ValueRow("Fitted intercepts:", fittedB, 5));
    reporter->PostLogLine(ValueRow("Fitted gradients:", fittedG, 5));
}

void OutputCalibRun::StoreToCard()
{
    // Entries 0 and 1 belong to path 0, and entries 2 and 3 to path 1. Each write is awaited
    // before the next, so the card sees begin, four tables, end, in that order.
    boost::this_thread::disable_interruption storing;
    outputCard->BeginCalibrationWrite().get();
    outputCard->WriteCalibTable(0, intercepts[0]).get();
    outputCard->WriteCalibTable(1, gradients[0]).get();
    outputCard->WriteCalibTable(2, intercepts[1]).get();
    outputCard->WriteCalibTable(3, gradients[1]).get();
    outputCard->EndCalibrationWrite().get();
}
