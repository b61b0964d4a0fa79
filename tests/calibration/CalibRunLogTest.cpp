/*
 * Tests how the calibration run log handles files. Logs are named by five-digit serial, written
 * under a .txt.partial name and moved onto the .txt name only by Commit. They are discarded if the
 * run ends or the object is destroyed first, and refused at Start when an existing log may not be
 * replaced. The fixture gives each test its own temporary directory keyed by process id and test
 * name, and its Start turns refusals and other errors into distinct strings.
 */
#include "calibration/CalibRunLog.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string Read(const std::string& path)
{
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void Write(const std::string& path, const std::string& text)
{
    std::ofstream(path) << text;
}

class CalibRunLogTest : public testing::Test {
protected:
    void SetUp() override
    {
        dir = (fs::temp_directory_path() /
               ("calibrunlog-" + std::to_string(::getpid()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name()))
                  .string();
        // The directory is removed but not recreated, so one test can see Start create it; the
        // other tests make it themselves.
        fs::remove_all(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string Start(CalibRunLog& log, unsigned short serial, bool overwrite, const std::string& in = "")
    {
        try {
            log.Start(in.empty() ? dir : in, serial, overwrite);
        } catch (const CalibRunLog::Refused& refused) {
            return std::string("refused: ") + refused.what();
        } catch (const std::exception& error) {
            return std::string("error: ") + error.what();
        }
        return "ok";
    }

    std::string dir;
};

} // namespace

TEST_F(CalibRunLogTest, NamesFilesAfterTheSerialNumberInADirectoryItCreates)
{
    // Serials are zero-padded to five digits, so 123 becomes 00123 and 65535 fills all five.
    EXPECT_EQ("/logs/00123", CalibRunLog::BaseFor("/logs", 123));
    EXPECT_EQ("/logs/65535", CalibRunLog::BaseFor("/logs", 65535));
    EXPECT_EQ("/logs/00000", CalibRunLog::BaseFor("/logs", 0));

    CalibRunLog log;
    const std::string nested = dir + "/a/b";
    log.Start(nested, 42, false);
    EXPECT_TRUE(fs::is_directory(nested));
    EXPECT_EQ(nested + "/00042", log.Base());
}

TEST_F(CalibRunLogTest, ACommittedLogReplacesThePreviousOneAndIsKept)
{
    fs::create_directories(dir);
    Write(dir + "/00007.txt", "previous run\n");
    {
        CalibRunLog log;
        ASSERT_EQ("ok", Start(log, 7, true));
        log.Append("measuring");
        EXPECT_EQ("previous run\n", Read(dir + "/00007.txt")); // untouched until tables are written
        log.Commit();
        // Lines appended after Commit still reach the committed .txt, as the final read shows, and
        // End leaves no .partial behind.
        log.Append("storing");
        log.Append("Error occurred during calibration: lost");
        log.End();
        EXPECT_FALSE(log.IsOpen());
        EXPECT_FALSE(log.Append("after the run"));
    }
    EXPECT_EQ("measuring\nstoring\nError occurred during calibration: lost\n", Read(dir + "/00007.txt"));
    EXPECT_FALSE(fs::exists(dir + "/00007.txt.partial"));
}

TEST_F(CalibRunLogTest, ARunEndedBeforeWritingTablesLeavesThePreviousLogAsItWas)
{
    fs::create_directories(dir);
    Write(dir + "/00008.txt", "previous run\n");
    // Ending explicitly and letting the destructor run both discard the .partial and leave the old
    // log; both passes reuse serial 8.
    for (bool endExplicitly : {true, false}) {
        SCOPED_TRACE(endExplicitly ? "ended" : "destroyed");
        {
            CalibRunLog log;
            ASSERT_EQ("ok", Start(log, 8, true));
            log.Append("Calibrating voltage measurement...");
            EXPECT_TRUE(fs::exists(dir + "/00008.txt.partial"));
            if (endExplicitly)
                log.End();
        }
        EXPECT_EQ("previous run\n", Read(dir + "/00008.txt"));
        EXPECT_FALSE(fs::exists(dir + "/00008.txt.partial"));
    }
    // A card without a previous log keeps none either.
    CalibRunLog log;
    ASSERT_EQ("ok", Start(log, 9, false));
    log.Append("line");
    log.End();
    // Without a commit no .txt is made, even when none existed before.
    EXPECT_FALSE(fs::exists(dir + "/00009.txt"));
}

TEST_F(CalibRunLogTest, ExistingLogsAreReplacedOnlyWhenAllowedAndNeverForSerialZero)
{
    fs::create_directories(dir);
    Write(dir + "/00005.txt", "x");
    Write(dir + "/00000.txt", "x");
    // Serial 0 is refused even with overwrite allowed, serial 5 replaces its log only with
    // overwrite, and serial 6 has no file and starts without it.
    const struct {
        unsigned short serial;
        bool overwrite;
        const char* outcome;
    } cases[] = {
        {5, false, "refused: Log file already exists. Remove or rename."},
        {5, true, "ok"},
        {0, true, "refused: Log file already exists. Remove or rename."},
        {0, false, "refused: Log file already exists. Remove or rename."},
        {6, false, "ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.serial);
        CalibRunLog log;
        EXPECT_EQ(c.outcome, Start(log, c.serial, c.overwrite));
        // IsOpen is true exactly when Start returned ok.
        EXPECT_EQ(std::string(c.outcome) == "ok", log.IsOpen());
    }
}

TEST_F(CalibRunLogTest, ALogThatCannotBeMadeIsReportedAtTheStart)
{
    fs::create_directories(dir);
    // A plain file where a directory is needed makes creating dir/file/sub fail; only the message
    // prefix is checked, since the system's reason follows it.
    Write(dir + "/file", "not a directory");
    CalibRunLog log;
    EXPECT_EQ(
        0u,
        Start(log, 1, true, dir + "/file/sub").rfind("error: cannot create the log directory " + dir + "/file/sub", 0));
    // The pending name leads nowhere: a link to a file in a folder that does not exist.
    fs::create_symlink(dir + "/missing/log", dir + "/00002.txt.partial");
    // The same object is reused after its failed Start, and it stays closed.
    EXPECT_EQ("error: cannot open the log file " + dir + "/00002.txt.partial", Start(log, 2, true));
    EXPECT_FALSE(log.IsOpen());
}
