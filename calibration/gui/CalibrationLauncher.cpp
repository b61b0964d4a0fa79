/*
 * Gives each main window it is installed in a factory for the calibration start dialog, builds one
 * hidden Output Card main window on first demand, and at destruction deletes calibration windows
 * still open before that Output Card window.
 */
#include "calibration/gui/CalibrationLauncher.h"

#include "app/mainwindow/KorvanelDiagnostics.h"
#include "calibration/gui/CalibrationLaunchDialog.h"
#include "calibration/gui/CalibrationWidget.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QString>
#include <vector>

CalibrationLauncher::CalibrationLauncher(const SerialDeviceRoots& roots) : m_roots(roots)
{
}

CalibrationLauncher::~CalibrationLauncher()
{
    // A calibration window deletes itself when closed; one left open is deleted here, joining its
    // run, while the windows whose links it uses are still whole.
    std::vector<QPointer<CalibrationWidget>> left;
    // The windows are gathered into QPointers first, and only then deleted, so the loop never
    // walks a list that the deletions change.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* calibration = qobject_cast<CalibrationWidget*>(widget))
            left.emplace_back(calibration);
    }
    for (const QPointer<CalibrationWidget>& calibration : left)
        delete calibration.data();
    m_outputWindow.reset();
}

void CalibrationLauncher::Install(KorvanelDiagnostics& mainWindow)
{
    mainWindow.SetCalibrationDialogFactory([this](KorvanelDiagnostics* window) -> std::unique_ptr<QDialog> {
        return std::make_unique<CalibrationLaunchDialog>(window, window, *this);
    });
}

KorvanelDiagnostics* CalibrationLauncher::OutputWindow()
{
    if (!m_outputWindow) {
        m_outputWindow = std::make_unique<KorvanelDiagnostics>(QStringLiteral("OutputWindow"), nullptr,
                                                               KorvanelDiagnostics::MainWindowFlags(), m_roots);
        // Installed like any other main window, so this window's own calibration sequence also
        // opens the start dialog.
        Install(*m_outputWindow);
    }
    return m_outputWindow.get();
}
