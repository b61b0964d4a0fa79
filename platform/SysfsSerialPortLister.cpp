/*
 * Builds the port list from sysfs. List reads the entries of class/tty, keeps those whose name
 * maps to a COM number and drops each that fails a filter. Only then does it walk the device's
 * resolved sysfs path upward for USB strings. The result is sorted by COM number, and missing
 * attribute files read as empty strings.
 */
#include "platform/SysfsSerialPortLister.h"

#include "platform/ComPortNames.h"
#include "platform/SystemCallError.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fstream>
#include <limits.h>
#include <memory>
#include <sstream>
#include <stdlib.h>
#include <sys/stat.h>

namespace {

bool Exists(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

// The first line of a sysfs attribute, without its newline; empty when unreadable.
std::string ReadAttribute(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::string line;
    if (file)
        std::getline(file, line);
    // getline has already taken the newline; a trailing carriage return or trailing spaces are
    // trimmed as well.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line;
}

std::string RealPath(const std::string& path)
{
    struct Free {
        void operator()(char* text) const { ::free(text); }
    };
    // realpath with a null buffer allocates the result, which is freed here with free; a path that
    // cannot be resolved gives the empty string.
    std::unique_ptr<char, Free> resolved(::realpath(path.c_str(), nullptr));
    return resolved ? std::string(resolved.get()) : std::string();
}

std::vector<std::string> DirectoryEntries(const std::string& path)
{
    std::vector<std::string> names;
    struct CloseDir {
        void operator()(DIR* dir) const { ::closedir(dir); }
    };
    std::unique_ptr<DIR, CloseDir> dir(::opendir(path.c_str()));
    if (!dir) {
        if (errno == ENOENT || errno == ENOTDIR)
            return names; // no tty class at all: no ports
        throw SystemCallError("opendir() failed on " + path, errno);
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    return names;
}

} // namespace

std::vector<SysfsSerialPort> SysfsSerialPortLister::List() const
{
    const std::string classRoot = roots.sysRoot + "/class/tty";
    const std::vector<std::string> consoles = ActiveConsoles();
    std::vector<SysfsSerialPort> ports;
    for (const std::string& name : DirectoryEntries(classRoot)) {
        const int com = ComPortNames::ComNumber(name);
        if (com == 0)
            continue;
        const std::string classDir = classRoot + "/" + name;
        if (!Exists(classDir + "/device")) // a virtual tty
            continue;
        // Names are compared against the whitespace-separated list read by ActiveConsoles; an
        // unreadable list excludes nothing.
        if (std::find(consoles.begin(), consoles.end(), name) != consoles.end())
            continue; // never take over the machine's console
        if (name.compare(0, 4, "ttyS") == 0 && HasNoUart(classDir))
            continue;
        SysfsSerialPort port;
        port.deviceName = name;
        port.comNumber = com;
        port.devicePath = roots.devRoot + "/" + name;
        if (!Exists(port.devicePath))
            continue;
        FindUsbAncestor(classDir, port);
        ports.push_back(port);
    }
    // ComNumber refuses leading zeros, so no two names share a COM number and the sort has no
    // ties.
    std::sort(ports.begin(), ports.end(),
              [](const SysfsSerialPort& a, const SysfsSerialPort& b) { return a.comNumber < b.comNumber; });
    return ports;
}

std::vector<std::string> SysfsSerialPortLister::ActiveConsoles() const
{
    std::istringstream names(ReadAttribute(roots.sysRoot + "/class/tty/console/active"));
    std::vector<std::string> consoles;
    std::string name;
    while (names >> name)
        consoles.push_back(name);
    return consoles;
}

bool SysfsSerialPortLister::HasNoUart(const std::string& classDir) const
{
    // The 8250 driver registers every possible ttyS; those with no chip report type 0.
    return ReadAttribute(classDir + "/type") == "0";
}

void SysfsSerialPortLister::FindUsbAncestor(const std::string& classDir, SysfsSerialPort& port) const
{
    // Both paths are resolved, so symlinks in sysfs do not defeat the prefix test below. If either
    // fails to resolve, the loop does not run and the port stays non-USB.
    const std::string devicesRoot = RealPath(roots.sysRoot + "/devices");
    std::string dir = RealPath(classDir + "/device");
    // Walk up, never out of the sysfs devices tree; a USB device (not an interface) has idVendor.
    while (!dir.empty() && !devicesRoot.empty() && dir.size() > devicesRoot.size() &&
           dir.compare(0, devicesRoot.size() + 1, devicesRoot + "/") == 0) {
        // The nearest such ancestor is taken and the walk stops.
        if (Exists(dir + "/idVendor")) {
            port.isUsb = true;
            port.product = ReadAttribute(dir + "/product");
            port.manufacturer = ReadAttribute(dir + "/manufacturer");
            return;
        }
        // Drops the last component, so <devices>/a/b becomes <devices>/a. Once only the devices
        // root is left, the size test ends the walk, so the root itself is never checked.
        dir.erase(dir.rfind('/'));
    }
}
