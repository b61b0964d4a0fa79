#include "calibration/CalibRunLog.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

// Which files a run's log leaves however the run ends, and what a card without a serial number
// may never replace.

namespace fs = std::filesystem;

namespace {

std::string Read(const std::string& path)
{
    std::ifstream file(path);
    if (!file)
        return "<missing>";
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void Write(const std::string& path, const std::string& text)
{
    std::ofstream(path) << text;
}

// Every entry under the folder, with each file's size and contents, in name order.
std::vector<std::string> Listing(const std::string& folder)
{
    std::vector<std::string> entries;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).string();
        if (entry.is_directory())
            entries.push_back(name + "/");
        else
            entries.push_back(name + " (" + std::to_string(entry.file_size()) +
                              " bytes): " + Read(entry.path().string()));
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

class CalibRunLogEnding : public testing::Test {
protected:
    void SetUp() override
    {
        dir = (fs::temp_directory_path() /
               ("calibrunlogending-" + std::to_string(::getpid()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name()))
                  .string();
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // A directory with something in it: no file can be renamed onto it.
    void BlockName(const std::string& path)
    {
        fs::create_directories(path);
        Write(path + "/inside", "x");
    }

    std::string dir;
};

} // namespace

TEST_F(CalibRunLogEnding, EachEndingLeavesItsFiles)
{
    enum class Step { End, Commit, KeepIncomplete, Destroy };
    const struct {
        const char* name;
        std::vector<Step> steps; // after "measuring" was logged; "later" is logged after each but End
        const char* blocked; // a name taken by a directory
        const char* txt; // contents, "<missing>" or nullptr for the directory in the way
        const char* incomplete;
        const char* pending;
        const char* error; // what the failed rename says, after the directory's path
    } cases[] = {
        {"failed before the store", {Step::End}, nullptr, "previous\n", "older\n", "<missing>", nullptr},
        {"cancelled before the store",
         {Step::KeepIncomplete},
         nullptr,
         "previous\n",
         "measuring\nlater\n",
         "<missing>",
         nullptr},
        {"closed before the store", {Step::Destroy}, nullptr, "previous\n", "measuring\n", "<missing>", nullptr},
        {"cancelled after the store",
         {Step::Commit, Step::KeepIncomplete},
         nullptr,
         "measuring\nlater\nlater\n",
         "older\n",
         "<missing>",
         nullptr},
        {"ended after the store",
         {Step::Commit, Step::End},
         nullptr,
         "measuring\nlater\n",
         "older\n",
         "<missing>",
         nullptr},
        {"store with a failed rename",
         {Step::Commit, Step::End},
         ".txt",
         nullptr,
         "older\n",
         "measuring\nlater\n",
         "cannot replace the log file "},
        {"cancel with a failed rename",
         {Step::KeepIncomplete, Step::End},
         ".incomplete.txt",
         "previous\n",
         nullptr,
         "measuring\nlater\n",
         "cannot keep the log as "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        const std::string base = dir + "/00042";
        if (c.blocked && std::string(c.blocked) == ".txt")
            BlockName(base + ".txt");
        else
            Write(base + ".txt", "previous\n");
        if (c.blocked && std::string(c.blocked) == ".incomplete.txt")
            BlockName(base + ".incomplete.txt");
        else
            Write(base + ".incomplete.txt", "older\n");

        std::string error;
        {
            CalibRunLog log;
            log.Start(dir, 42, true);
            log.Append("measuring");
            for (Step step : c.steps) {
                try {
                    if (step == Step::End)
                        log.End();
                    else if (step == Step::Commit)
                        log.Commit();
                    else if (step == Step::KeepIncomplete)
                        log.KeepIncomplete();
                } catch (const std::exception& failure) {
                    error = failure.what();
                }
                if (step == Step::Destroy)
                    break;
                if (step != Step::End) {
                    EXPECT_TRUE(log.Append("later"));
                }
            }
        }
        if (c.txt) {
            EXPECT_EQ(c.txt, Read(base + ".txt"));
        }
        if (c.incomplete) {
            EXPECT_EQ(c.incomplete, Read(base + ".incomplete.txt"));
        }
        EXPECT_EQ(c.pending, Read(base + ".txt.partial"));
        if (c.error) {
            const std::string blocked = base + c.blocked;
            EXPECT_EQ(0u, error.find(c.error + blocked + " (")) << error;
            // The file that holds the log is named.
            EXPECT_NE(std::string::npos, error.find("; the run's log stays in " + base + ".txt.partial")) << error;
        } else {
            EXPECT_EQ("", error);
        }
    }
}

// A refused run leaves the folder as it was. A folder at one of the names refuses the run as a file
// there would.
TEST_F(CalibRunLogEnding, ACardWithoutSerialNumberReplacesNoFileOfItsName)
{
    const std::string exists = CalibRunLog::ExistsText;
    const struct {
        const char* present; // a file of the name, "<folder>" and the name for a folder, or ""
        unsigned short serial;
        bool overwrite;
        std::string outcome; // "ok", or the refusal with "<dir>" for the folder
    } cases[] = {
        {"", 0, true, "ok"},
        {".txt", 0, true, exists},
        {".dat", 0, true, "File <dir>/00000.dat already exists. Remove or rename."},
        {".txt.partial", 0, true, "File <dir>/00000.txt.partial already exists. Remove or rename."},
        // Another card's cancelled run: this card's own cancel would rename over it.
        {".incomplete.txt", 0, true, "File <dir>/00000.incomplete.txt already exists. Remove or rename."},
        // A numbered card replaces its own files when allowed.
        {".txt", 5, true, "ok"},
        {".txt", 5, false, exists},
        {".dat", 5, true, "ok"},
        {".incomplete.txt", 5, true, "ok"},
        // ... but never a log kept under the pending name after a failed rename: it is the record
        // of a run that wrote tables into the card.
        {".txt.partial", 5, true, "File <dir>/00005.txt.partial already exists. Remove or rename."},
        {".txt.partial", 5, false, "File <dir>/00005.txt.partial already exists. Remove or rename."},
        // A folder at a name the checks cover is a name taken, never a log that cannot be opened.
        {"<folder>.txt.partial", 5, true, "File <dir>/00005.txt.partial already exists. Remove or rename."},
        {"<folder>.txt.partial", 0, true, "File <dir>/00000.txt.partial already exists. Remove or rename."},
        {"<folder>.txt", 5, false, exists},
        {"<folder>.txt", 0, true, exists},
        {"<folder>.dat", 0, true, "File <dir>/00000.dat already exists. Remove or rename."},
        {"<folder>.incomplete.txt", 0, true, "File <dir>/00000.incomplete.txt already exists. Remove or rename."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.present) + " for serial " + std::to_string(c.serial) +
                     (c.overwrite ? ", overwrite" : ", no overwrite"));
        fs::remove_all(dir);
        fs::create_directories(dir);
        const std::string folderMark = "<folder>";
        const bool folder = std::string(c.present).rfind(folderMark, 0) == 0;
        const std::string file =
            CalibRunLog::BaseFor(dir, c.serial) + (folder ? c.present + folderMark.size() : c.present);
        if (folder)
            BlockName(file);
        else if (*c.present)
            Write(file, "earlier card\n");
        // Another card's files beside it, which no run touches.
        Write(dir + "/00077.txt", "another card\n");
        const std::vector<std::string> before = Listing(dir);
        std::string outcome = "ok";
        CalibRunLog log;
        try {
            log.Start(dir, c.serial, c.overwrite);
        } catch (const CalibRunLog::Refused& refused) {
            outcome = refused.what();
        } catch (const std::exception& error) {
            outcome = std::string("error: ") + error.what();
        }
        std::string expected = c.outcome;
        const std::size_t at = expected.find("<dir>");
        if (at != std::string::npos)
            expected.replace(at, 5, dir);
        EXPECT_EQ(expected, outcome);
        EXPECT_EQ(outcome == "ok", log.IsOpen());
        if (outcome != "ok") {
            EXPECT_EQ(before, Listing(dir));
        } else {
            EXPECT_EQ(*c.present ? "earlier card\n" : "<missing>", Read(file));
        }
    }
}

// A log kept under the pending name after its rename failed: the same card's next run, started
// while that log is still open or from a new window, leaves it as it was.
TEST_F(CalibRunLogEnding, ALogKeptUnderThePendingNameRefusesTheCardsNextRun)
{
    const std::string base = dir + "/00042";
    BlockName(base + ".txt");
    CalibRunLog log;
    log.Start(dir, 42, true);
    log.Append("tables written");
    EXPECT_THROW(log.Commit(), std::runtime_error);
    const std::string refusal = "File " + base + ".txt.partial already exists. Remove or rename.";
    const std::vector<std::string> before = Listing(dir);
    for (bool sameLog : {true, false}) {
        SCOPED_TRACE(sameLog ? "same log" : "new log");
        CalibRunLog fresh;
        CalibRunLog& next = sameLog ? log : fresh;
        try {
            next.Start(dir, 42, true);
            ADD_FAILURE() << "started";
        } catch (const CalibRunLog::Refused& refused) {
            EXPECT_EQ(refusal, refused.what());
        }
        EXPECT_FALSE(next.IsOpen());
        EXPECT_EQ("tables written\n", Read(base + ".txt.partial"));
        EXPECT_EQ(before, Listing(dir));
    }
}
