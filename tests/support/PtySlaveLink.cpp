#include "tests/support/PtySlaveLink.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <vector>

PtySlaveLink::PtySlaveLink(const std::string& slaveDevice)
{
    const std::string pattern = (std::filesystem::temp_directory_path() / "korvanel-pty-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data()))
        throw std::runtime_error("cannot make a folder for a pseudo-terminal's link from " + pattern);
    folder = name.data();
    // A test may drop root to open the line.
    ::chmod(folder.c_str(), 0755);
    path = folder + "/tty";
    std::error_code failed;
    std::filesystem::create_symlink(slaveDevice, path, failed);
    if (failed) {
        Remove();
        throw std::runtime_error("cannot link " + slaveDevice + ": " + failed.message());
    }
}

PtySlaveLink::~PtySlaveLink()
{
    Remove();
}

void PtySlaveLink::Remove()
{
    if (folder.empty())
        return;
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    folder.clear();
}
