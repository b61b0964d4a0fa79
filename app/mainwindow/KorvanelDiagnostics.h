#pragma once

#include "comms/async/FuturePtr.h"
#include "comms/serial/IAutoReconnectSerialCommsFeedback.h"
#include "platform/SerialDeviceRoots.h"
#include "ui_KorvanelDiagnostics.h"

#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QString>
#include <boost/shared_ptr.hpp>
#include <boost/signals2/connection.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class AutoReconnectSerialComms;
class FutureThen;
class ICommsInterface;
class KorvanelCardWidget;
class KorvanelSnapshotGatherer;
class ModbusMasterDatalink;
class QDialog;
class QTimer;
class SerialPortOptionsWidget;

// The main window: a status page until a card has been read, then the card window. It owns the
// card link's datalink, the snapshot gatherer and the poll timer; a poll starts only when the
// previous one's result has been handled, the window has been reset or a simulated card has been
// installed.
class KorvanelDiagnostics : public QMainWindow, public IAutoReconnectSerialCommsFeedback {
    Q_OBJECT
public:
    using SimulatedCardFactory = std::function<boost::shared_ptr<ICommsInterface>()>;
    // Builds the calibration's start dialog for a main window. The calibration mode builds on
    // this window, so the program hands its dialog in; without one the sequence opens nothing.
    using CalibrationDialogFactory = std::function<std::unique_ptr<QDialog>(KorvanelDiagnostics* mainWindow)>;
    // Told, on the GUI thread, the status label's text and tooltip each time the window sets
    // them: the label has no change signal, and a text may show for less than a millisecond.
    using StatusShownObserver = std::function<void(const QString& text, const QString& toolTip)>;

    static constexpr int PollIntervalMs = 250;
    // The window's settings store, with one group per main window.
    static constexpr const char* SettingsOrganisation = "HLW";
    static constexpr const char* SettingsApplication = "KorvanelDiagnostics";

    // Minimize, title, system menu and close button: without the close-button hint a Linux
    // window manager gives the window none.
    static Qt::WindowFlags MainWindowFlags();

    // settingsGroup: "MainWindow", or "OutputWindow" for the calibration's second window. The
    // roots say where the serial ports are looked for.
    KorvanelDiagnostics(const QString& settingsGroup, QWidget* parent, Qt::WindowFlags flags,
                        const SerialDeviceRoots& roots = SerialDeviceRoots());
    ~KorvanelDiagnostics() override;

    // Drops a shown card window and reads the card again at once.
    void Refresh();
    // The card "Simulate card" installs; the simulated type-4 card unless replaced.
    void SetSimulatedCardFactory(SimulatedCardFactory factory);
    void SetCalibrationDialogFactory(CalibrationDialogFactory factory);
    // One observer at a time; an empty one removes it.
    void SetStatusShownObserver(StatusShownObserver observer);

    ModbusMasterDatalink* GetModbus() const { return m_modbus.get(); }

    // Card link feedback, from the link's threads: nothing here but a queued call.
    void HandleIrrecoverableCommsError(const std::string& msg) override;

public slots:
    void PollCard();
    void HandleSnapshotGathered(FuturePtr<void>::type fut);
    void on_simulateInputCardButton_clicked();
    void ResetToBeginning(bool forceFullReset = false, int errorCode = 1);
    void CreateCardWidget();
    void GatheringOccurringCallback();

private slots:
    void HandleIrrecoverableCommsErrorImpl(QString msg);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

    // Opened by the calibration sequence: refuses an automatically chosen card port, raises a
    // calibration window that is open, or runs the start dialog and hides this window once a
    // calibration window has been opened.
    virtual void OpenCalibration();

private:
    void InvokeResetToBeginningLater(bool forceFullReset, int errorCode);
    void InvokeCreateCardWidgetLater();
    void UpdateStatusLabel(int errorCode);
    void NotifyStatusShown();
    void CenterOnScreen();
    void ResizeToShowWholeRows();
    bool IsKeptPositionOnScreen() const;
    void LoadSettings();
    void SaveSettings();
    void DropGatherer();
    void StartAgainForNewPort();
    void DeliverGathered(std::uint64_t gathererTag, FuturePtr<void>::type fut);
    void ShowCardSoftwareBuildDate();
    void UpdateTitle();

    QString m_settingsGroup;
    int m_preferredPortNum = 0;
    QPoint m_savedPos{0, 0};
    QSize m_savedSize{-1, -1};
    // The status page's form size, widened by its layout when its texts need more.
    QSize m_statusFormSize;
    QPoint m_savedScrollPos{0, 0};
    int m_savedCardType = 0;
    SerialDeviceRoots m_roots;
    Ui_KorvanelDiagnosticsClass ui;
    QString m_lastErrorText;
    SerialPortOptionsWidget* m_optionsWidget = nullptr;
    boost::shared_ptr<AutoReconnectSerialComms> m_comms;
    boost::signals2::scoped_connection m_portChangedConnection;
    std::unique_ptr<ModbusMasterDatalink> m_modbus;
    std::unique_ptr<KorvanelSnapshotGatherer> m_gatherer;
    // Tells the current gatherer's results from those of one already replaced; 0: no gatherer.
    std::uint64_t m_gathererTag = 0;
    std::uint64_t m_lastGathererTag = 0;
    KorvanelCardWidget* m_cardWidget = nullptr;
    std::unique_ptr<FutureThen> m_futureThen;
    std::unique_ptr<QTimer> m_pollTimer;
    SimulatedCardFactory m_simulatedCardFactory;
    CalibrationDialogFactory m_calibrationDialogFactory;
    StatusShownObserver m_statusShownObserver;
    // The status label and text last laid out: a poll that shows them again lays out nothing.
    QPointer<QLabel> m_laidOutStatusLabel;
    QString m_laidOutStatusText;
};
