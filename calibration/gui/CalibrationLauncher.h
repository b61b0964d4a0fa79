#pragma once

#include "platform/SerialDeviceRoots.h"

#include <memory>

class KorvanelDiagnostics;

// The calibration mode as the program opens it: gives main windows the start dialog and keeps
// the one "OutputWindow" main window that every output-card calibration uses (a second one would
// only fail to open the same port). Destroy it before the main windows it is installed in: its
// destructor deletes a calibration window still left, which uses them, then the Output Card's
// window, so that both are gone with their threads before the application object.
class CalibrationLauncher {
public:
    explicit CalibrationLauncher(const SerialDeviceRoots& roots = SerialDeviceRoots());
    CalibrationLauncher(const CalibrationLauncher&) = delete;
    CalibrationLauncher& operator=(const CalibrationLauncher&) = delete;
    ~CalibrationLauncher();

    // The window's calibration sequence opens the start dialog from now on.
    void Install(KorvanelDiagnostics& mainWindow);
    // The Output Card's main window, built hidden at its first use, polling on its own port.
    KorvanelDiagnostics* OutputWindow();
    // Where the board's and the Output Card's ports are looked for.
    const SerialDeviceRoots& Roots() const { return m_roots; }

private:
    SerialDeviceRoots m_roots;
    std::unique_ptr<KorvanelDiagnostics> m_outputWindow;
};
