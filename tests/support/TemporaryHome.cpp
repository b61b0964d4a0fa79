#include "tests/support/TemporaryHome.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

TemporaryHome::TemporaryHome()
{
    const std::string pattern = (std::filesystem::temp_directory_path() / "korvanel-test-home-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data()))
        throw std::runtime_error("cannot make a temporary home folder from " + pattern);
    m_path = name.data();
    std::filesystem::create_directory(ConfigPath());
    ::setenv("HOME", m_path.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", ConfigPath().c_str(), 1);
}

TemporaryHome::~TemporaryHome()
{
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}
