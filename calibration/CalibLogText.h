#pragma once

#include <string>
#include <vector>

// The numbers and tables of the calibration log, formatted in the classic C locale whatever
// locale the process runs under (a decimal comma would change the log's text).
namespace CalibLogText {

constexpr int DefaultCellPrecision = 1;

// printf "%.3f"
std::string Fixed3(double value);
// printf "%.*g" with precision 17: the numbers of the fit-limit messages.
std::string Precise(double value);
// label + ":\t%.3f" style lines: text followed by the value with three decimals.
std::string LabelledFixed3(const std::string& text, double value);
// "Input number:" row for points first to last (1-based), each centred in 8 characters with '_'.
std::string NumberRow(const std::string& label, unsigned first, unsigned last);
// A row of values, each " %8.1f\t" with the given number of decimals.
std::string ValueRow(const std::string& label, const std::vector<double>& values, int precision = DefaultCellPrecision);

} // namespace CalibLogText
