#pragma once

#include <array>
#include <boost/thread/mutex.hpp>
#include <random>

class CalibFakeBoard;
class CalibSimCard;

// The wiring of the calibration bench. Each raw reading of the Input Card (input register
// 65400 + input) is worked out when it is read: from the board's current routing (one input
// routed, the others open) through the card's input circuit, or, with an Output Card attached,
// from that card's code on the output of the same number, in voltage or current mode as the
// jumpers are set. Raw = 100 x volts or 50 x milliamperes, through the input's gain and offset
// error and seeded noise, rounded to a whole count.
class CalibJig {
public:
    static constexpr unsigned NumPoints = 16;
    static constexpr double InputLoadOhms = 313657.0;
    static constexpr double LowerPullUpOhms = 820.0;
    static constexpr double UpperPullUpOhms = 10000.0;

    // raw = gain x ideal + offset (counts) + uniform noise within +-noise.
    struct InputError {
        double gain = 1.0;
        double offset = 0.0;
        double noise = 0.0;
    };
    // real = gain x ideal + offset (volts or milliamperes).
    struct OutputError {
        double gain = 1.0;
        double offset = 0.0;
    };
    // What the board's references really are.
    struct References {
        double voltsA = 3.0;
        double voltsB = 9.0;
        double milliAmpsA = 1.0;
        double milliAmpsB = 9.0;
        double lowerOhmsA = 100.0;
        double lowerOhmsB = 1000.0;
        double upperOhmsA = 3000.0;
        double upperOhmsB = 30000.0;
    };
    struct Settings {
        double supplyVolts = 10.05;
        References references;
        std::array<InputError, NumPoints> voltageInputs{};
        std::array<InputError, NumPoints> currentInputs{};
        std::array<OutputError, NumPoints> voltageOutputs{};
        std::array<OutputError, NumPoints> currentOutputs{};
        unsigned seed = 1;
    };

    // Board mode: the board routes references to the Input Card. The cards must outlive the jig.
    CalibJig(CalibFakeBoard& board, CalibSimCard& inputCard, const Settings& settings);
    // Output mode: the Output Card's outputs drive the Input Card's inputs.
    CalibJig(CalibSimCard& outputCard, CalibSimCard& inputCard, const Settings& settings);
    CalibJig(const CalibJig&) = delete;
    CalibJig& operator=(const CalibJig&) = delete;
    ~CalibJig();

    void SetJumpersForCurrent(bool fitted);
    void SetInputError(bool current, unsigned input, const InputError& error);
    void SetOutputError(bool current, unsigned output, const OutputError& error);

    // The exact (unrounded, noiseless) raw value the input would show for a real value.
    double IdealRaw(bool current, unsigned input, double real) const;
    unsigned short RawReading(unsigned input);

private:
    double BoardSignal(unsigned input, bool* current) const;
    double OutputSignal(unsigned input, bool* current) const;

    CalibFakeBoard* board = nullptr;
    CalibSimCard* outputCard = nullptr;
    CalibSimCard& inputCard;
    mutable boost::mutex mutex;
    Settings settings;
    bool jumpersForCurrent = false;
    std::mt19937 random;
};
