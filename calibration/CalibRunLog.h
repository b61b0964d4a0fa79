#pragma once

#include <stdexcept>
#include <string>

// The log file of one calibration run, named after the card's serial number. The run's lines go
// to a pending file first: the card's previous log is replaced only once the run has begun
// writing tables to the card (Commit), and from then on the run's log is kept whatever happens.
// A run that fails before that discards its own log; one cancelled or interrupted before that
// keeps it beside the previous log (KeepIncomplete), since its readings show what went wrong. A
// log whose rename failed stays under its pending name. Used on the GUI thread only.
class CalibRunLog {
public:
    // A log the run must not replace; what() is the text shown to the user.
    struct Refused : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    static constexpr const char* LogSuffix = ".txt";
    static constexpr const char* BackupSuffix = ".dat";
    static constexpr const char* PendingSuffix = ".txt.partial";
    static constexpr const char* IncompleteSuffix = ".incomplete.txt";
    static constexpr const char* ExistsText = "Log file already exists. Remove or rename.";

    CalibRunLog() = default;
    CalibRunLog(const CalibRunLog&) = delete;
    CalibRunLog& operator=(const CalibRunLog&) = delete;
    // A log still open and never kept belongs to an interrupted run: it is kept as incomplete.
    ~CalibRunLog();

    // The directory, "/" and the serial number padded with zeros to 5 digits.
    static std::string BaseFor(const std::string& directory, unsigned short serialNumber);

    // Creates the directory with its parents and opens the run's pending log. An existing log of
    // the card is refused (Refused) unless overwriting is allowed. A pending log kept after a
    // failed rename is never replaced, whatever the overwriting: it refuses the run, named in the
    // text (TakenText). A card with serial number 0 never replaces anything, since every card
    // without a number shares that name: its log, its backup and its incomplete log refuse the
    // run too (the last two named in the text). A folder at one of these names refuses the run
    // as a file would. A refused run leaves the directory as it was. Throws std::runtime_error
    // when the directory or the file cannot be made. Ends any log still open.
    void Start(const std::string& directory, unsigned short serialNumber, bool overwrite);
    // "File <path> already exists. Remove or rename."
    static std::string TakenText(const std::string& path);

    bool IsOpen() const { return !m_base.empty(); }
    bool IsCommitted() const { return m_committed; }
    // Committed, kept as incomplete, or kept pending after a failed rename.
    bool IsKept() const { return m_kept; }
    // Empty when no log is open.
    const std::string& Base() const { return m_base; }
    // The file the lines go to now.
    const std::string& CurrentPath() const { return m_current; }

    // Appends one line; false when it could not be written (the run goes on).
    bool Append(const std::string& line);
    // The pending log replaces the card's previous one; later lines go to it directly. When the
    // rename fails (std::runtime_error naming the file that keeps the log), the pending file is
    // kept and takes the later lines. Does nothing once the log is kept.
    void Commit();
    // For a run cancelled or interrupted before its store: the pending log is kept as
    // base + IncompleteSuffix, replacing an older one, and takes the later lines. Failures as for
    // Commit. Does nothing once the log is kept.
    void KeepIncomplete();
    // Stops logging. A pending log that was never kept (the run failed before its store) is
    // removed; any other stays.
    void End();

private:
    void MoveTo(const std::string& target, const std::string& failureText);

    std::string m_base;
    std::string m_current;
    bool m_committed = false;
    bool m_kept = false;
};
