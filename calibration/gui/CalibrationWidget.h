#pragma once

#include "calibration/CalibParams.h"
#include "calibration/CalibRunLog.h"
#include "calibration/CalibTimings.h"
#include "calibration/gui/PathSliderPanel.h"
#include "platform/SerialDeviceRoots.h"
#include "ui_CalibrationWidget.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <atomic>
#include <boost/thread/thread.hpp>
#include <cstdint>
#include <memory>
#include <string>

class KorvanelCommsCommon;
class KorvanelDiagnostics;
class ModbusMasterDatalink;
class QCloseEvent;
class QShowEvent;
class QLineEdit;
class QSlider;

// The calibration window: the hardware parameters of the calibration (kept in the board's EEPROM
// in input-card mode, in the settings in output-card mode), direct control of the board's routing,
// one discrepancy slider per path, IO point and reference point, the log pane with the run's log
// file, and the serial number of the card under calibration. Top-level, deleted when closed; GUI
// thread only. Output-card mode is chosen by giving the second main window.
class CalibrationWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int NumPaths = PathSliderPanel::NumPaths;
    static constexpr int NumPoints = PathSliderPanel::NumPoints;
    static constexpr int NumRefPoints = PathSliderPanel::NumRefPoints;
    static constexpr int SliderRange = PathSliderPanel::SliderRange;
    static constexpr double GreenLimit = 7.0; // discrepancies up to this size show green
    static constexpr double RedLimit = 10.0; // from this size red; orange between
    static constexpr unsigned MaxSerialNumber = 65535;

    CalibrationWidget(KorvanelDiagnostics* inputCardWindow, unsigned calibBoardPort,
                      KorvanelDiagnostics* outputCardWindow, const SerialDeviceRoots& roots = SerialDeviceRoots());
    ~CalibrationWidget() override;

    // The folder under the user's documents the logs go to until another is chosen.
    static QString DefaultLogDirectory();
    // The slider position and handle style sheet of a discrepancy (raw minus theoretical).
    static int SliderPosition(double discrepancy);
    static QString HandleStyle(double discrepancy);

    // The edits as a record (zero-filled; in output-card mode the five input-only fields stay 0).
    // With showErrors an invalid edit is reported and the result is null; without, invalid edits
    // read as 0.
    std::shared_ptr<CalibParams> GetParamsFromUi(bool showErrors);
    void SetParamsToUi(const CalibParams& params);
    // The board's stored block: null when the board holds none.
    std::shared_ptr<CalibParams> LoadParamsFromPic();
    // Checks or sets the serial number of the card under calibration and opens the run's log;
    // false when the run must not start (the user has been told why or cancelled).
    bool PrepareLogFile();

    // Shorter pauses for tests; the program runs with the defaults.
    void SetTimings(const CalibTimings& timings) { m_timings = timings; }
    // For tests: whether the run's thread has ended; what it posted may still wait for the
    // event loop.
    bool RunThreadEnded();

    const CalibParams& ParamsInPic() const { return m_paramsInPic; }
    const std::string& LogFileBase() const { return m_logFileBase; }
    QSlider* PathSlider(int path, int ioPoint, int refPoint) const { return m_pathSliders[path][ioPoint][refPoint]; }

public slots:
    void on_showOutputCardWindowButton_pressed();
    void on_showInputCardWindowButton_pressed();
    void on_directControlButton_toggled();
    void UpdateDirectControlFromUi();
    void AddLogLine(QString line);
    void on_loadParamsButton_pressed();
    void on_storeParamsButton_pressed();
    void on_paramsToDefaultsButton_pressed();
    void on_serialNumberButton_clicked();
    void on_calibrateButton_pressed();
    void on_cancelCalibrateButton_pressed();
    void CalibrationFinishedWithSuccess();
    void CalibrationFinishedWithError(QString errorMsg);
    bool AwaitJumpersForCurrent();
    bool OutputCurrentCalibFailed(QString errorMsg);
    void HandleNewCalibVal(int path, int ioPointIndex, int refPoint, double theoreticalVal, double rawVal);
    // The run has begun writing tables to the card: its log now replaces the card's previous one.
    void CommitRunLog();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool IsOutputCardMode() const { return m_outputCardModbus != nullptr; }
    ModbusMasterDatalink* CardUnderCalibration() const;
    void CalibThreadFunc();
    // Calibrate enabled and focused, Cancel hidden.
    void ShowRunEnded();
    void EndRunInWindow();
    // A run that ended without a word of its own (cancelled, or the window closed) keeps its log:
    // as the card's log once its store has begun, else beside it.
    void KeepInterruptedRunLog();
    // A question of the run, closed when the window goes.
    bool AskOkCancel(const QString& text);
    void CreatePathSliderPanels();
    // The control area as large as its contents need in the font in use, never smaller than the
    // form made it, and the window grown to hold it within the screen, never beyond its height.
    void FitControlsToContents();
    void LoadSettings();
    void SaveSettings();
    // The parameter block stored and read back; eraseFirst writes the erased block instead.
    void StoreParams(bool erase);
    // Empty-safe, finite-only number of an edit; clears *ok (never sets it) for anything else.
    static double DoubleFromEdit(QLineEdit* edit, bool* ok);
    // The same, for a value the card stores as a float: also refused beyond the float range.
    static double FloatRangeFromEdit(QLineEdit* edit, bool* ok);
    // Throws unless the card is of the type this window calibrates.
    void RequireCardToCalibrate(KorvanelCommsCommon& card) const;

    KorvanelDiagnostics* m_inputCardWindow;
    KorvanelDiagnostics* m_outputCardWindow;
    ModbusMasterDatalink* m_inputCardModbus;
    ModbusMasterDatalink* m_outputCardModbus;
    CalibParams m_paramsInPic;
    CalibParams m_runParams;
    std::uint32_t m_allowJitterVR = 1;
    std::uint32_t m_allowJitterI = 1;
    std::string m_logFileBase;
    std::uint16_t m_lastSerialNumber = 0;
    Ui_CalibrationWidget ui;
    std::array<std::array<std::array<QSlider*, NumRefPoints>, NumPoints>, NumPaths> m_pathSliders{};
    unsigned m_calibBoardPort;
    SerialDeviceRoots m_roots;
    CalibRunLog m_runLog;
    std::atomic<bool> m_runReachedStore{false}; // set by the run's thread, read once it has ended
    bool m_closing = false; // in the destructor: the run's last calls still log
    bool m_runGoing = false; // started, and not yet shown as ended
    CalibTimings m_timings;
    QPointer<CalibrationWidget> m_guard; // the run's questions check it on the GUI thread
    // The run's questions may be shown: one for each run, cleared by Cancel. GUI thread only.
    std::shared_ptr<bool> m_runQuestionsWanted = std::make_shared<bool>(false);
    boost::thread m_calibThread;
};
