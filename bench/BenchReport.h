#pragma once

#include <algorithm>
#include <chrono>
#include <iomanip>
#include <iostream>
#include <string>
#include <vector>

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
