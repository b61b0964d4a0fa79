#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Built into every test program: its main has pointed the home, the XDG folders and the runtime
// folder at temporary ones before any test ran.
TEST(TestProgram, RunsInATemporaryHome)
{
    const std::filesystem::path temp = std::filesystem::canonical(std::filesystem::temp_directory_path());
    const char* home = std::getenv("HOME");
    ASSERT_NE(nullptr, home);
    const std::filesystem::path homePath = std::filesystem::canonical(home);
    for (const char* variable :
         {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
        SCOPED_TRACE(variable);
        const char* value = std::getenv(variable);
        ASSERT_NE(nullptr, value);
        ASSERT_TRUE(std::filesystem::is_directory(value));
        const std::filesystem::path path = std::filesystem::canonical(value);
        const std::filesystem::path relative = path.lexically_relative(temp);
        EXPECT_FALSE(relative.empty() || *relative.begin() == "..") << path << " is not under " << temp;
        const std::filesystem::path inHome = path.lexically_relative(homePath);
        EXPECT_FALSE(inHome.empty() || *inHome.begin() == "..") << path << " is not in the home " << homePath;
        if (const passwd* user = ::getpwuid(::getuid())) {
            EXPECT_NE(std::string(user->pw_dir), std::string(value));
        }
    }
    // What Qt asks of a runtime folder before it takes it; else it warns and makes one of its own
    // under /tmp ("XDG_RUNTIME_DIR not set", or wrong permissions or owner).
    struct stat runtime {};
    ASSERT_EQ(0, ::stat(std::getenv("XDG_RUNTIME_DIR"), &runtime));
    EXPECT_EQ(0700u, runtime.st_mode & 07777u);
    EXPECT_EQ(::geteuid(), runtime.st_uid);
}

} // namespace
