/*
 * Works out each raw reading the Input Card asks for at the moment it is read, by hooking itself
 * in as the card's raw source. In board mode the signal comes from the fake board's routing
 * through the card's input circuit; in output mode it comes from the Output Card's code on the
 * output of the same number. Either way, RawReading turns volts or milliamperes into counts
 * through the input's error and noise. Settings and the jumper flag sit behind one mutex, which
 * the signal helpers take themselves, so RawReading must not hold it while calling them.
 */
#include "tests/support/CalibJig.h"

#include "tests/support/CalibFakeBoard.h"
#include "tests/support/CalibSimCard.h"

#include <algorithm>
#include <cmath>

namespace {

// Board path codes and what they switch.
constexpr unsigned VoltagePath = 1;
constexpr unsigned CurrentPath = 18;
constexpr unsigned LowerResistancePath = 4;
constexpr unsigned UpperResistancePath = 8;

// Two resistances in parallel: 100 and 313657 ohms give about 99.97 ohms.
double Parallel(double a, double b)
{
    return a * b / (a + b);
}

} // namespace

CalibJig::CalibJig(CalibFakeBoard& board, CalibSimCard& inputCard, const Settings& settings)
    : board(&board), inputCard(inputCard), settings(settings), random(settings.seed)
{
    // From here the card calls back into this jig for every single raw-value read, until the
    // destructor clears the source.
    inputCard.SetRawSource([this](unsigned input) { return RawReading(input); });
}

CalibJig::CalibJig(CalibSimCard& outputCard, CalibSimCard& inputCard, const Settings& settings)
    : outputCard(&outputCard), inputCard(inputCard), settings(settings), random(settings.seed)
{
    inputCard.SetRawSource([this](unsigned input) { return RawReading(input); });
}

CalibJig::~CalibJig()
{
    // Clears the callback so the card stops calling into a destroyed jig and answers raw reads as
    // a plain simulator again.
    inputCard.SetRawSource(CalibSimCard::RawSource());
}

void CalibJig::SetJumpersForCurrent(bool fitted)
{
    boost::lock_guard<boost::mutex> lock(mutex);
    jumpersForCurrent = fitted;
}

void CalibJig::SetInputError(bool current, unsigned input, const InputError& error)
{
    boost::lock_guard<boost::mutex> lock(mutex);
    (current ? settings.currentInputs : settings.voltageInputs)[input] = error;
}

void CalibJig::SetOutputError(bool current, unsigned output, const OutputError& error)
{
    boost::lock_guard<boost::mutex> lock(mutex);
    (current ? settings.currentOutputs : settings.voltageOutputs)[output] = error;
}

double CalibJig::IdealRaw(bool current, unsigned input, double real) const
{
    boost::lock_guard<boost::mutex> lock(mutex);
    const InputError& error = (current ? settings.currentInputs : settings.voltageInputs)[input];
    // For example, a current input with gain 1 and offset 0 at 9 mA gives 450.
    return error.gain * (current ? 50.0 : 100.0) * real + error.offset;
}

unsigned short CalibJig::RawReading(unsigned input)
{
    bool current = false;
    double signal = 0.0;
    {
        boost::lock_guard<boost::mutex> lock(mutex);
        // Only an Output Card's jumpers choose current mode; in board mode BoardSignal sets the
        // mode from the routing.
        if (outputCard)
            current = jumpersForCurrent;
    }
    // Called with the mutex released, because both helpers lock it and boost::mutex is not
    // recursive.
    signal = board ? BoardSignal(input, &current) : OutputSignal(input, &current);

    boost::lock_guard<boost::mutex> lock(mutex);
    const InputError& error = (current ? settings.currentInputs : settings.voltageInputs)[input];
    double raw = error.gain * (current ? 50.0 : 100.0) * signal + error.offset;
    if (error.noise > 0.0)
        raw += std::uniform_real_distribution<double>(-error.noise, error.noise)(random);
    // Rounded, then held within 0..65535 so that a negative offset or a large gain cannot wrap the
    // unsigned count.
    return static_cast<unsigned short>(std::clamp(std::round(raw), 0.0, 65535.0));
}

double CalibJig::BoardSignal(unsigned input, bool* current) const
{
    // Asked before locking, so the jig's lock is never held while the board is called.
    const CalibFakeBoard::Routing routing = board->CurrentRouting();
    *current = false;
    // Only the routed input sees a signal; any other input reads 0 in voltage mode.
    if (!routing.set || routing.input != input)
        return 0.0; // an open input
    boost::lock_guard<boost::mutex> lock(mutex);
    const References& refs = settings.references;
    switch (routing.pathCode) {
    case VoltagePath:
        // refBits picks reference A with 1 and reference B with 2; any other pattern gives 0.
        return routing.refBits == 1 ? refs.voltsA : routing.refBits == 2 ? refs.voltsB : 0.0;
    case CurrentPath:
        *current = true;
        return routing.refBits == 1 ? refs.milliAmpsA : routing.refBits == 2 ? refs.milliAmpsB : 0.0;
    case LowerResistancePath:
    case UpperResistancePath: {
        // The chosen references in parallel, and always the input's own load.
        double load = InputLoadOhms;
        const double ohms[4] = {refs.lowerOhmsA, refs.lowerOhmsB, refs.upperOhmsA, refs.upperOhmsB};
        // Bits 0 to 3 add lowerOhmsA, lowerOhmsB, upperOhmsA and upperOhmsB, in that order.
        for (unsigned bit = 0; bit < 4; ++bit)
            if (routing.refBits & (1u << bit))
                load = Parallel(load, ohms[bit]);
        const double pullUp = routing.pathCode == LowerResistancePath ? LowerPullUpOhms : UpperPullUpOhms;
        // A divider from the supply: refBits 1 on the lower path gives 10.05 x 99.97 / (99.97 +
        // 820), about 1.092 V, which is a raw value of about 109.
        return settings.supplyVolts * load / (load + pullUp);
    }
    default:
        return 0.0;
    }
}

double CalibJig::OutputSignal(unsigned input, bool* current) const
{
    // Read from the output card before the jig's lock is taken; the card takes its own lock.
    const unsigned short code = outputCard->OutputCode(input);
    boost::lock_guard<boost::mutex> lock(mutex);
    if (*current) {
        if (input < 12)
            return 0.0; // only outputs 13 to 16 can drive a current
        const OutputError& error = settings.currentOutputs[input];
        // Code over 200 is milliamperes, so code 4000 gives 20 mA before the output's error; the
        // voltage path below divides by 400, so 4000 gives 10 V.
        return error.gain * code / 200.0 + error.offset;
    }
    const OutputError& error = settings.voltageOutputs[input];
    return error.gain * code / 400.0 + error.offset;
}
