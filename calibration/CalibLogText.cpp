/*
 * Formats numbers and table rows for the calibration log. Every stream and every boost::format
 * here is set to the classic locale, so the output text does not depend on the process locale.
 */
#include "calibration/CalibLogText.h"

#include <boost/format.hpp>
#include <iomanip>
#include <locale>
#include <sstream>

namespace CalibLogText {

namespace {

boost::format ClassicFormat(const char* text)
{
    // boost::format takes its locale at construction, so every format string goes through this
    // helper.
    return boost::format(text, std::locale::classic());
}

} // namespace

std::string Fixed3(double value)
{
    return (ClassicFormat("%.3f") % value).str();
}

std::string Precise(double value)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    // 17 significant digits are enough to print any double so that it reads back unchanged.
    out << std::setprecision(17) << value;
    return out.str();
}

std::string LabelledFixed3(const std::string& text, double value)
{
    return text + Fixed3(value);
}

std::string NumberRow(const std::string& label, unsigned first, unsigned last)
{
    std::ostringstream row;
    row.imbue(std::locale::classic());
    row << ClassicFormat("%-20s\t") % label;
    for (unsigned n = first; n <= last; ++n)
        row << ClassicFormat(" %=8d\t") % boost::io::group(std::setfill('_'), n);
    return row.str();
}

std::string ValueRow(const std::string& label, const std::vector<double>& values, int precision)
{
    std::ostringstream row;
    row.imbue(std::locale::classic());
    row << ClassicFormat("%-20s\t") % label;
    for (double value : values)
        row << ClassicFormat(" %8.1f\t") % boost::io::group(std::setprecision(precision), value);
    return row.str();
}

} // namespace CalibLogText
