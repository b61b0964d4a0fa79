/*
 * Averages an input's raw readings over a time window while tracking their spread, so that one
 * noisy reading fails the measurement instead of skewing the mean.
 */
#include "calibration/ReadRawValAveraged.h"

#include "calibration/ThrowError.h"
#include "card/KorvanelCommsCommon.h"

#include <algorithm>
#include <boost/chrono/system_clocks.hpp>
#include <cstdint>
#include <string>

double ReadRawValAveraged(KorvanelCommsCommon& card, unsigned ioPointIndex, unsigned allowedJitter,
                          unsigned sampleWindowMs)
{
    using Clock = boost::chrono::steady_clock;
    // The deadline is taken before the first read, so slow replies count toward the window.
    const Clock::time_point deadline = Clock::now() + boost::chrono::milliseconds(sampleWindowMs);
    const unsigned first = card.GetRawIoValue(Korvanel::Input, ioPointIndex).get();
    std::uint64_t sum = first;
    unsigned minimum = first;
    unsigned maximum = first;
    unsigned count = 1;
    // Needs both conditions: a fast card still gives at least 10 samples, and a slow one keeps
    // reading until the window ends. Example: 12 samples summing to 12006 give 1000.5.
    while (count < MinRawSamples || Clock::now() < deadline) {
        const unsigned sample = card.GetRawIoValue(Korvanel::Input, ioPointIndex).get();
        minimum = std::min(minimum, sample);
        maximum = std::max(maximum, sample);
        sum += sample;
        ++count;
    }
    if (maximum - minimum > allowedJitter)
        ThrowError("too much jitter (" + std::to_string(maximum - minimum) +
                   " counts) in reading raw val of IO point number " + std::to_string(ioPointIndex + 1));
    return static_cast<double>(sum) / count;
}
