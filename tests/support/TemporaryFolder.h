#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

// Makes a new folder, private to this user, under the system's temporary folder: its name is
// prefix followed by six random characters. Throws "cannot make <what> from <pattern>" on failure.
inline std::string MakeTemporaryFolder(const std::string& prefix, const std::string& what)
{
    const std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data()))
        throw std::runtime_error("cannot make " + what + " from " + pattern);
    return name.data();
}
