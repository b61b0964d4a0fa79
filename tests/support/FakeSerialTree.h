#pragma once

#include "platform/SerialDeviceRoots.h"

#include <string>

// A fake sysfs, device directory and lock directory under a temporary directory, so that
// enumeration and the card link's choice never look at the machine's own ports.
class FakeSerialTree {
public:
    struct Port {
        std::string name; // "ttyUSB0"
        bool usb = false;
        std::string product; // USB only
        std::string manufacturer; // USB only
        std::string uartType; // ttyS only: the "type" attribute, none when empty
        std::string deviceTarget; // what the device node links to; no node when empty
    };

    FakeSerialTree();
    FakeSerialTree(const FakeSerialTree&) = delete;
    FakeSerialTree& operator=(const FakeSerialTree&) = delete;
    ~FakeSerialTree();

    const SerialDeviceRoots& Roots() const { return roots; }

    void AddPort(const Port& port);
    // A tty class entry with no device behind it (a virtual terminal).
    void AddVirtualTty(const std::string& name);
    void SetActiveConsoles(const std::string& names);
    // A plain file inside the tree: opens, but is no terminal.
    std::string PlainFile() const { return root + "/plain"; }
    // Points the device node at another target, or removes it when the target is empty.
    void SetDeviceTarget(const std::string& name, const std::string& target);
    // Writes the UUCP lock file "LCK..<name>" of the lock directory as given, or removes it
    // when the content is empty.
    void SetLockFile(const std::string& name, const std::string& content);
    // The HDB form of a lock file: the pid in ten characters and a newline.
    static std::string LockFileContent(long pid);
    // Lets a process that dropped root find its way through the tree.
    void AllowAnyUser();

private:
    std::string root;
    SerialDeviceRoots roots;
    int usbCount = 0;
};
