#include "tests/support/TemporaryHome.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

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
    const std::string pattern = (std::filesystem::temp_directory_path() / "korvanel-test-home-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data()))
        throw std::runtime_error("cannot make a temporary home folder from " + pattern);
    m_path = name.data();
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
