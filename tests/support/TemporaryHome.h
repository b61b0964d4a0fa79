#pragma once

#include <string>

// A home folder of the test program's own, under the system's temporary folder: HOME, the XDG
// config, data, cache and state folders and a private runtime folder (XDG_RUNTIME_DIR) point into
// it while it lives, so that no test reads or writes the user's settings, documents, file dialog
// state or session sockets, nor leaves a runtime folder of Qt's making behind. Made first thing in every test main, before any
// library has looked at those variables; removed with everything in it at the end. A child that
// the program starts of itself (a death test, a fatal-path child) shares its parent's home: it
// may die without cleaning up.
class TemporaryHome {
public:
    // Names the home to the program's children.
    static constexpr const char* Variable = "KORVANEL_TEST_HOME";

    TemporaryHome();
    ~TemporaryHome();
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    const std::string& Path() const { return m_path; }
    // XDG_CONFIG_HOME: the settings' folder.
    std::string ConfigPath() const { return m_path + "/.config"; }
    // XDG_RUNTIME_DIR: open to this user only.
    std::string RuntimePath() const { return m_path + "/runtime"; }

private:
    std::string m_path;
    bool m_owned = false;
};
