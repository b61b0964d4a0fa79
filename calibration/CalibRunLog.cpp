#include "calibration/CalibRunLog.h"

#include <filesystem>
#include <fstream>
#include <iomanip>
#include <locale>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

CalibRunLog::~CalibRunLog()
{
    End();
}

std::string CalibRunLog::BaseFor(const std::string& directory, unsigned short serialNumber)
{
    std::ostringstream number;
    number.imbue(std::locale::classic());
    number << std::setw(5) << std::setfill('0') << serialNumber;
    return directory + "/" + number.str();
}

void CalibRunLog::Start(const std::string& directory, unsigned short serialNumber, bool overwrite)
{
    End();
    std::error_code error;
    fs::create_directories(fs::path(directory), error);
    if (error)
        throw std::runtime_error("cannot create the log directory " + directory + ": " + error.message());
    const std::string base = BaseFor(directory, serialNumber);
    if (fs::exists(fs::path(base + LogSuffix), error) && (!overwrite || serialNumber == 0))
        throw Refused(ExistsText);
    const std::string pending = base + PendingSuffix;
    std::ofstream file(pending, std::ios::out | std::ios::trunc);
    if (!file)
        throw std::runtime_error("cannot open the log file " + pending);
    m_base = base;
    m_committed = false;
}

std::string CalibRunLog::CurrentPath() const
{
    if (m_base.empty())
        return std::string();
    return m_base + (m_committed ? LogSuffix : PendingSuffix);
}

bool CalibRunLog::Append(const std::string& line)
{
    if (m_base.empty())
        return false;
    std::ofstream file(CurrentPath(), std::ios::out | std::ios::app);
    file << line << '\n';
    file.close();
    return static_cast<bool>(file);
}

void CalibRunLog::Commit()
{
    if (m_base.empty() || m_committed)
        return;
    std::error_code error;
    fs::rename(fs::path(m_base + PendingSuffix), fs::path(m_base + LogSuffix), error);
    if (error)
        throw std::runtime_error("cannot replace the log file " + m_base + LogSuffix + ": " + error.message());
    m_committed = true;
}

void CalibRunLog::End()
{
    if (m_base.empty())
        return;
    if (!m_committed) {
        std::error_code ignored;
        fs::remove(fs::path(m_base + PendingSuffix), ignored);
    }
    m_base.clear();
    m_committed = false;
}
