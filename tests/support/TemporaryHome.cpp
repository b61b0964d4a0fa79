#include "tests/support/TemporaryHome.h"

#include "tests/support/TemporaryFolder.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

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
    // A desktop session may have pointed any of these at the user's own folders.
    const std::pair<const char*, std::string> folders[] = {
        {"XDG_CONFIG_HOME", ConfigPath()},      {"XDG_DATA_HOME", m_path + "/.local/share"},
        {"XDG_CACHE_HOME", m_path + "/.cache"}, {"XDG_STATE_HOME", m_path + "/.local/state"},
        {"XDG_RUNTIME_DIR", RuntimePath()},
    };
    for (const auto& folder : folders)
        std::filesystem::create_directories(folder.second);
    // Qt refuses a runtime folder that others may enter, and makes its own in /tmp instead.
    std::filesystem::permissions(RuntimePath(), std::filesystem::perms::owner_all);
    ::setenv("HOME", m_path.c_str(), 1);
    for (const auto& folder : folders)
        ::setenv(folder.first, folder.second.c_str(), 1);
    ::setenv(Variable, m_path.c_str(), 1);
}

TemporaryHome::~TemporaryHome()
{
    if (!m_owned)
        return;
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}
