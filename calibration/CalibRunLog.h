#pragma once

#include <stdexcept>
#include <string>

// The log file of one calibration run, named after the card's serial number. The run's lines go
// to a file of a temporary name first: the previous log of the card is replaced only once the run
// has begun writing tables to the card (Commit), and from then on the log is kept whatever
// happens. A run that ends before that discards its own log and leaves the previous one as it was.
// Used on the GUI thread only.
class CalibRunLog {
public:
    // A log the run must not replace; what() is the text shown to the user.
    struct Refused : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    static constexpr const char* LogSuffix = ".txt";
    static constexpr const char* BackupSuffix = ".dat";
    static constexpr const char* PendingSuffix = ".txt.partial";
    static constexpr const char* ExistsText = "Log file already exists. Remove or rename.";

    CalibRunLog() = default;
    CalibRunLog(const CalibRunLog&) = delete;
    CalibRunLog& operator=(const CalibRunLog&) = delete;
    // Discards a log that was never committed.
    ~CalibRunLog();

    // The directory, "/" and the serial number padded with zeros to 5 digits.
    static std::string BaseFor(const std::string& directory, unsigned short serialNumber);

    // Creates the directory with its parents and opens the run's pending log. An existing log of
    // the card is refused (Refused) unless overwriting is allowed; a card with serial number 0 never
    // replaces one, since every card without a number would share that name. Throws
    // std::runtime_error when the directory or the file cannot be made. Ends any log still open.
    void Start(const std::string& directory, unsigned short serialNumber, bool overwrite);

    bool IsOpen() const { return !m_base.empty(); }
    bool IsCommitted() const { return m_committed; }
    // Empty when no log is open.
    const std::string& Base() const { return m_base; }
    // The file the lines go to now.
    std::string CurrentPath() const;

    // Appends one line; false when it could not be written (the run goes on).
    bool Append(const std::string& line);
    // The pending log replaces the card's previous one; later lines go to it directly.
    void Commit();
    // Stops logging: a committed log stays, a pending one is removed.
    void End();

private:
    std::string m_base;
    bool m_committed = false;
};
