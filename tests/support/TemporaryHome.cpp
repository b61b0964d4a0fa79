#include "tests/support/TemporaryHome.h"

#include "tests/support/TemporaryFolder.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {

std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

} // namespace

TemporaryHome::TemporaryHome()
{
    // The parent's home, still in place: this is a child of a test program.
    const std::string inherited = Environment(Variable);
    std::error_code failed;
    if (!inherited.empty() && Environment("HOME") == inherited && std::filesystem::is_directory(inherited, failed)) {
        m_path = inherited;
        return;
    }
    m_path = MakeTemporaryFolder("korvanel-test-home-", "a temporary home folder");
    m_owned = true;
    std::filesystem::create_directory(ConfigPath());
    ::setenv("HOME", m_path.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", ConfigPath().c_str(), 1);
    ::setenv(Variable, m_path.c_str(), 1);
}

TemporaryHome::~TemporaryHome()
{
    if (!m_owned)
        return;
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}
