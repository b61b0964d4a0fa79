#pragma once

#include "ui_CalibrationLaunchDialog.h"

#include <QDialog>

class CalibrationLauncher;
class KorvanelDiagnostics;

// The first step of the calibration: an Input Card against the calibration board, whose port is
// typed, chosen or tested here, or an Output Card measured through an Input Card. Next opens the
// calibration window and accepts. The last choice and board port are kept in the settings.
class CalibrationLaunchDialog : public QDialog {
    Q_OBJECT
public:
    // mainWindow: the window that reaches the Input Card. The launcher keeps the Output Card's
    // window and says where the serial ports are.
    CalibrationLaunchDialog(KorvanelDiagnostics* mainWindow, QWidget* parent, CalibrationLauncher& launcher);
    ~CalibrationLaunchDialog() override;

public slots:
    void on_browseForPortButton_pressed();
    void on_testCalibCommsButton_pressed();
    void on_calibInputCardRadio_toggled(bool val);
    void on_nextButton_pressed();

private:
    void FitTextsToFont();

    Ui_CalibrationLaunchDialog ui;
    KorvanelDiagnostics* m_mainWindow;
    CalibrationLauncher& m_launcher;
};
