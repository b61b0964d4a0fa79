#include "app/core/EventLoopTrackingApp.h"
#include "app/core/TopLevelErrorHandler.h"
#include "app/mainwindow/KorvanelDiagnostics.h"
#include "calibration/gui/CalibrationLauncher.h"

#include <exception>

int main(int argc, char** argv)
{
    EventLoopTrackingApp app(argc, argv);
    int exitCode = TopLevelErrorHandler::ExitCode;
    try {
        KorvanelDiagnostics window(QStringLiteral("MainWindow"), nullptr, KorvanelDiagnostics::MainWindowFlags());
        // Destroyed before the window: it deletes what is left of the calibration, then the
        // Output Card's window.
        CalibrationLauncher calibration;
        calibration.Install(window);
        window.show();
        exitCode = app.exec();
    } catch (const std::exception& e) {
        TopLevelErrorHandler::ShowCriticalBox(QString::fromLatin1(e.what()));
    } catch (...) {
        TopLevelErrorHandler::ShowCriticalBox(QStringLiteral("unknown exception"));
    }
    return exitCode;
}
