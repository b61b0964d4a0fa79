#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace {

// Built into every test program: its main has pointed the home and settings folders at
// temporary ones before any test ran.
TEST(TestProgram, RunsInATemporaryHome)
{
    const std::filesystem::path temp = std::filesystem::temp_directory_path();
    for (const char* variable : {"HOME", "XDG_CONFIG_HOME"}) {
        SCOPED_TRACE(variable);
        const char* value = std::getenv(variable);
        ASSERT_NE(nullptr, value);
        const std::filesystem::path path = std::filesystem::canonical(value);
        const std::filesystem::path relative = path.lexically_relative(std::filesystem::canonical(temp));
        EXPECT_FALSE(relative.empty() || *relative.begin() == "..") << path << " is not under " << temp;
        if (const passwd* user = ::getpwuid(::getuid())) {
            EXPECT_NE(std::string(user->pw_dir), std::string(value));
        }
    }
}

} // namespace
