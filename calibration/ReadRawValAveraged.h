#pragma once

class KorvanelCommsCommon;

constexpr unsigned MinRawSamples = 10;
constexpr unsigned DefaultSampleWindowMs = 50;

// The mean of an input's raw readings: at least 10 samples, and sampling goes on until
// sampleWindowMs have passed. Throws "too much jitter (N counts) in reading raw val of IO point
// number n" when the readings spread more than allowedJitter. Each wait is an interruption point.
double ReadRawValAveraged(KorvanelCommsCommon& card, unsigned ioPointIndex, unsigned allowedJitter,
                          unsigned sampleWindowMs = DefaultSampleWindowMs);
