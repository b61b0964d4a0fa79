/*
 * Makes a private path to a slave device: a symbolic link named tty inside a fresh temporary
 * folder with mode 0755. Remove deletes the folder once and then clears it, so later calls, the
 * destructor's included, do nothing.
 */
#include "tests/support/PtySlaveLink.h"

#include "tests/support/TemporaryFolder.h"

#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>

PtySlaveLink::PtySlaveLink(const std::string& slaveDevice)
{
    folder = MakeTemporaryFolder("korvanel-pty-", "a folder for a pseudo-terminal's link");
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
