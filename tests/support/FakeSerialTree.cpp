/*
 * Builds a throwaway tree that mimics sysfs tty entries, a device directory and a lock directory,
 * so that enumeration code can be pointed at it. The constructor creates the tree under a unique
 * mkdtemp name, and the destructor removes all of it, ignoring errors. AddPort lays out a USB or
 * platform device directory, links the tty class entry's "device" to it and sets the device node.
 * AddVirtualTty gives a class entry with no "device" link, whose node points at the plain file.
 * Device nodes are symlinks, and lock files are plain text.
 */
#include "tests/support/FakeSerialTree.h"

#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <stdexcept>
#include <stdlib.h>

namespace fs = std::filesystem;

namespace {

void WriteFile(const fs::path& path, const std::string& text)
{
    std::ofstream file(path, std::ios::binary);
    file << text << '\n';
}

} // namespace

FakeSerialTree::FakeSerialTree()
{
    std::string pattern = (fs::temp_directory_path() / "korvanel-serial-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so afterwards pattern holds the path of the created
    // directory.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    root = pattern;
    roots.sysRoot = root + "/sys";
    roots.devRoot = root + "/dev";
    roots.lockRoot = root + "/lock";
    fs::create_directories(roots.sysRoot + "/class/tty");
    fs::create_directories(roots.sysRoot + "/devices");
    fs::create_directories(roots.devRoot);
    fs::create_directories(roots.lockRoot);
    // The plain file exists from the start, giving AddVirtualTty and tests a target that opens but
    // is not a terminal.
    WriteFile(PlainFile(), "");
}

FakeSerialTree::~FakeSerialTree()
{
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

void FakeSerialTree::AddPort(const Port& port)
{
    fs::path deviceDir;
    if (port.usb) {
        // The counter makes each USB port its own device: the first is 1-1 with interface 1-1:1.0,
        // the second is 1-2.
        const std::string id = std::to_string(++usbCount);
        const fs::path usbDevice = fs::path(roots.sysRoot) / "devices/pci0000:00/0000:00:14.0/usb1" / ("1-" + id);
        fs::create_directories(usbDevice);
        // Every USB device gets the same idVendor. Product and manufacturer are written only when
        // given, so tests can leave them absent.
        WriteFile(usbDevice / "idVendor", "0403");
        if (!port.product.empty())
            WriteFile(usbDevice / "product", port.product);
        if (!port.manufacturer.empty())
            WriteFile(usbDevice / "manufacturer", port.manufacturer);
        // The port directory sits two levels below the USB device directory, so the vendor,
        // product and manufacturer attributes are found on the parent of its interface directory.
        deviceDir = usbDevice / ("1-" + id + ":1.0") / port.name;
    } else {
        deviceDir = fs::path(roots.sysRoot) / "devices/platform/serial8250" / port.name;
    }
    fs::create_directories(deviceDir);
    const fs::path classDir = fs::path(roots.sysRoot) / "class/tty" / port.name;
    fs::create_directories(classDir);
    fs::create_directory_symlink(deviceDir, classDir / "device");
    if (!port.uartType.empty())
        WriteFile(classDir / "type", port.uartType);
    SetDeviceTarget(port.name, port.deviceTarget);
}

void FakeSerialTree::AddVirtualTty(const std::string& name)
{
    fs::create_directories(fs::path(roots.sysRoot) / "class/tty" / name);
    SetDeviceTarget(name, PlainFile());
}

void FakeSerialTree::SetActiveConsoles(const std::string& names)
{
    fs::create_directories(fs::path(roots.sysRoot) / "class/tty/console");
    WriteFile(fs::path(roots.sysRoot) / "class/tty/console/active", names);
}

void FakeSerialTree::SetDeviceTarget(const std::string& name, const std::string& target)
{
    const fs::path node = fs::path(roots.devRoot) / name;
    std::error_code ignored;
    if (target.empty()) {
        fs::remove(node, ignored);
        return;
    }
    // Replaced in one step, so that a concurrent open never finds the node missing.
    const fs::path fresh = fs::path(roots.devRoot) / ("." + name + ".new");
    // A leftover temporary link from an earlier interrupted call is removed first, because
    // create_symlink fails when the path already exists.
    fs::remove(fresh, ignored);
    fs::create_symlink(target, fresh);
    fs::rename(fresh, node);
}

void FakeSerialTree::SetLockFile(const std::string& name, const std::string& content)
{
    const fs::path file = fs::path(roots.lockRoot) / ("LCK.." + name);
    std::error_code ignored;
    if (content.empty()) {
        fs::remove(file, ignored);
        return;
    }
    // Unlike WriteFile, no newline is added, so the file holds exactly the given content.
    std::ofstream(file, std::ios::binary) << content;
}

std::string FakeSerialTree::LockFileContent(long pid)
{
    std::ostringstream text;
    // The classic locale keeps digit grouping out: 1234567 stays "1234567" and does not become
    // "1,234,567".
    text.imbue(std::locale::classic());
    // setw right-aligns the pid in ten characters: pid 42 becomes eight spaces, "42" and a
    // newline.
    text << std::setw(10) << pid << '\n';
    return text.str();
}

void FakeSerialTree::AllowAnyUser()
{
    // mkdtemp creates the root with owner-only access; this opens just the root directory for
    // entry and reading by others.
    fs::permissions(root,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                        fs::perms::others_exec);
}
