/*
 * Manages one run's log file on disk. Start derives the base name from the serial number, refuses
 * names whose contents would be lost, and creates the pending file. Append writes to whichever
 * file is current. Commit or KeepIncomplete renames that file once and marks it kept, and End
 * deletes a pending file that was never kept and resets the state. End and the destructor both
 * consult m_kept, so once it is set, nothing here removes or moves the file again.
 */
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
    // Exceptions cannot leave a destructor, so a failed rename is swallowed here.
    if (IsOpen() && !m_kept) {
        try {
            KeepIncomplete();
        } catch (...) {
            // the pending file stays where it is
        }
    }
}

std::string CalibRunLog::TakenText(const std::string& path)
{
    return "File " + path + " already exists. Remove or rename.";
}

std::string CalibRunLog::BaseFor(const std::string& directory, unsigned short serialNumber)
{
    std::ostringstream number;
    number.imbue(std::locale::classic());
    // Serial number 42 gives "00042". Every unsigned short value, up to 65535, fits in five
    // digits.
    number << std::setw(5) << std::setfill('0') << serialNumber;
    return directory + "/" + number.str();
}

void CalibRunLog::Start(const std::string& directory, unsigned short serialNumber, bool overwrite)
{
    // Ending first deletes the previous run's pending log if it was never kept.
    End();
    std::error_code error;
    fs::create_directories(fs::path(directory), error);
    if (error)
        throw std::runtime_error("cannot create the log directory " + directory + ": " + error.message());
    const std::string base = BaseFor(directory, serialNumber);
    // With overwrite set, an existing log is left in place for Commit to replace. A card with
    // serial number 0 is refused even then.
    if (fs::exists(fs::path(base + LogSuffix), error) && (!overwrite || serialNumber == 0))
        throw Refused(ExistsText);
    // A log whose rename failed is the only record of a run that wrote tables into the card; a
    // folder there takes the name as surely.
    const std::string pending = base + PendingSuffix;
    if (fs::exists(fs::path(pending), error))
        throw Refused(TakenText(pending));
    if (serialNumber == 0) {
        // Every card without a number shares these names: they belong to an earlier card.
        for (const char* suffix : {BackupSuffix, IncompleteSuffix}) {
            const std::string found = base + suffix;
            if (fs::exists(fs::path(found), error))
                throw Refused(TakenText(found));
        }
    }
    std::ofstream file(pending, std::ios::out | std::ios::trunc);
    if (!file)
        throw std::runtime_error("cannot open the log file " + pending);
    // State is set only once the file has opened, so a throw above leaves no log open.
    m_base = base;
    m_current = pending;
    m_committed = false;
    m_kept = false;
}

bool CalibRunLog::Append(const std::string& line)
{
    if (m_base.empty())
        return false;
    // The file is reopened for each line, so every line reaches the current file as soon as it is
    // appended.
    std::ofstream file(m_current, std::ios::out | std::ios::app);
    file << line << '\n';
    file.close();
    // The stream state after close also reports a failed flush.
    return static_cast<bool>(file);
}

void CalibRunLog::MoveTo(const std::string& target, const std::string& failureText)
{
    std::error_code error;
    // On failure m_current still names the old file, so later lines keep going there.
    fs::rename(fs::path(m_current), fs::path(target), error);
    if (error)
        throw std::runtime_error(failureText + " (" + error.message() + "); the run's log stays in " + m_current);
    m_current = target;
}

void CalibRunLog::Commit()
{
    if (m_base.empty() || m_kept)
        return;
    // Tables are going into the card: this log is their record whatever happens next.
    m_kept = true;
    // m_kept is set before the rename is tried. If the rename fails, End will not delete the
    // pending file and the destructor will not move it.
    const std::string log = m_base + LogSuffix;
    MoveTo(log, "cannot replace the log file " + log);
    // IsCommitted becomes true only after a successful rename.
    m_committed = true;
}

void CalibRunLog::KeepIncomplete()
{
    if (m_base.empty() || m_kept)
        return;
    m_kept = true;
    const std::string incomplete = m_base + IncompleteSuffix;
    MoveTo(incomplete, "cannot keep the log as " + incomplete);
}

void CalibRunLog::End()
{
    if (m_base.empty())
        return;
    if (!m_kept) {
        std::error_code ignored;
        // The error_code overload is used so that a failed removal does not throw out of End.
        fs::remove(fs::path(m_current), ignored);
    }
    m_base.clear();
    m_current.clear();
    m_committed = false;
    m_kept = false;
}
