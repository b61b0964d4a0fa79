#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <string>
#include <time.h>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_DUMP_STATS_AT(name)
#endif

// One printed line per figure: "<name>: <value> <unit>".
inline void Report(const std::string& name, double value, const std::string& unit)
{
    std::cout << name << ": " << std::fixed << std::setprecision(1) << value << ' ' << unit << '\n';
}

// The q-quantile (0..1) of the samples, in the samples' unit.
inline double Quantile(std::vector<double> samples, double q)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    const std::size_t index = std::min(samples.size() - 1, static_cast<std::size_t>(q * (samples.size() - 1) + 0.5));
    return samples[index];
}

inline double MicrosecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

// The calling thread's CPU time: unlike the wall time, not stretched by the other programs of a
// busy machine, for work done on that thread alone.
inline double ThreadCpuMicroseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// The time the bytes need on the card's line: 115200 baud, 8N1, 10 bits a byte.
inline double LineMilliseconds(std::size_t bytes)
{
    return bytes * 10.0 / 115200.0 * 1000.0;
}

// Reports one pass's requests and bytes each way, their line time and the software's wall time as
// a share of it; returns the line time.
inline double ReportLineTraffic(const std::string& name, std::size_t requests, std::size_t sent, std::size_t received,
                                double wallMs)
{
    const double lineMs = LineMilliseconds(sent + received);
    Report(name + " requests", static_cast<double>(requests), "requests");
    Report(name + " bytes sent", static_cast<double>(sent), "bytes");
    Report(name + " bytes received", static_cast<double>(received), "bytes");
    Report(name + " line time at 115200 8N1", lineMs, "ms");
    Report(name + " software share of line time", 100.0 * wallMs / lineMs, "%");
    return lineMs;
}

// Times one request after a warm-up, one at a time, and reports the median and 99th percentile.
template <typename Request>
void ReportRoundTrips(const std::string& name, Request request, int samples = 5000)
{
    for (int i = 0; i < 200; ++i) // warm up threads and allocators
        request();
    std::vector<double> roundTrips;
    roundTrips.reserve(samples);
    for (int i = 0; i < samples; ++i) {
        const auto start = std::chrono::steady_clock::now();
        request();
        roundTrips.push_back(MicrosecondsSince(start));
    }
    Report(name + " median", Quantile(roundTrips, 0.5), "us");
    Report(name + " p99", Quantile(roundTrips, 0.99), "us");
}

// Times work done on the calling thread alone after a warm-up, one at a time: the median and
// 99th percentile of the wall time, and the median of the thread's CPU time. Under callgrind the
// samples' instructions are dumped apart, under the figure's name; KORVANEL_BENCH_SAMPLES takes
// fewer samples and warm-ups there.
template <typename Work>
void ReportThreadWork(const std::string& name, Work work, int samples, int warmUps = 200)
{
    if (const char* fewer = std::getenv("KORVANEL_BENCH_SAMPLES"); fewer && std::atoi(fewer) > 0) {
        samples = std::atoi(fewer);
        warmUps = std::min(warmUps, samples);
    }
    for (int i = 0; i < warmUps; ++i)
        work();
    std::vector<double> wall;
    std::vector<double> cpu;
    wall.reserve(samples);
    cpu.reserve(samples);
    const std::string dumpName = name + ", " + std::to_string(samples) + " samples";
    static_cast<void>(dumpName); // unused without callgrind's header
    CALLGRIND_ZERO_STATS;
    for (int i = 0; i < samples; ++i) {
        const double cpuStart = ThreadCpuMicroseconds();
        const auto start = std::chrono::steady_clock::now();
        work();
        wall.push_back(MicrosecondsSince(start));
        cpu.push_back(ThreadCpuMicroseconds() - cpuStart);
    }
    CALLGRIND_DUMP_STATS_AT(dumpName.c_str());
    Report(name + " median", Quantile(wall, 0.5), "us");
    Report(name + " p99", Quantile(wall, 0.99), "us");
    Report(name + " CPU median", Quantile(cpu, 0.5), "us");
}
