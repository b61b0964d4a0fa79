#include "app/mainwindow/KorvanelDiagnostics.h"

#include "app/cardwindow/CardWindowWidthFollower.h"
#include "app/cardwindow/KorvanelCardWidget.h"
#include "app/core/EventLoopTrackingApp.h"
#include "app/core/HiddenKeySequenceRing.h"
#include "app/core/KeyStateTracker.h"
#include "app/core/VersionInfo.h"
#include "app/pageswap/PageSwap.h"
#include "app/ports/PortAccessToolTip.h"
#include "app/ports/SerialPortOptionsWidget.h"
#include "app/widgets/PendingLayouts.h"
#include "card/FirmwareTooNewError.h"
#include "card/FirmwareTooOldError.h"
#include "card/KorvanelCommsCommon.h"
#include "card/KorvanelSnapshotGatherer.h"
#include "card/sim/BEXOCardSimulator.h"
#include "comms/async/FutureThen.h"
#include "comms/modbus/ModbusError.h"
#include "comms/modbus/ModbusMasterDatalink.h"
#include "comms/qt/QtSlotCallPackage.h"
#include "comms/serial/AutoReconnectSerialComms.h"
#include "platform/ComPortNames.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMetaObject>
#include <QScopeGuard>
#include <QScreen>
#include <QSettings>
#include <QShowEvent>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <boost/make_shared.hpp>
#include <cmath>
#include <exception>
#include <optional>
#include <stdexcept>

#ifdef KORVANEL_X11_PICTURE
#include "app/x11/X11PagePicture.h"
#endif

namespace {

// The card window's size when none is stored, widened when its rows need more.
const QSize DefaultCardWindowSize(600, 700);
// A kept position counts only this far inside its screen's right and bottom edges.
constexpr int KeptPositionEdgeMargin = 10;

// The calibration window, known here by its class name alone: the calibration mode builds on
// this window.
constexpr const char* CalibrationWindowClassName = "CalibrationWidget";

// Error codes of a reset besides the Modbus error kinds.
constexpr int ResetWaitingForCard = 1;
constexpr int ResetFirmwareTooOld = -1;
constexpr int ResetFirmwareTooNew = -2;
constexpr int ResetRefreshing = -3;

QString GatheringText(int port)
{
    return QStringLiteral("Using COM%1, card found, gathering data...").arg(port);
}

QString ErrorText(const std::exception& error)
{
    return QString::fromLatin1(error.what());
}

void ShowPlainBox(QMessageBox::Icon icon, const QString& text)
{
    QMessageBox box(icon, QString(), text, QMessageBox::Ok, nullptr);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// A port number that names no device is read as the automatic choice.
int DevicePortOrAutomatic(int port)
{
    if (port <= 0 || ComPortNames::DeviceName(port).empty())
        return 0;
    return port;
}

// Modifier and lock keys never enter the key ring, so holding one cannot break a sequence.
bool IsModifierOrLockKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
        return true;
    default:
        return false;
    }
}

} // namespace

Qt::WindowFlags KorvanelDiagnostics::MainWindowFlags()
{
    return Qt::WindowMinimizeButtonHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
}

KorvanelDiagnostics::KorvanelDiagnostics(const QString& settingsGroup, QWidget* parent, Qt::WindowFlags flags,
                                         const SerialDeviceRoots& roots)
    : QMainWindow(parent, flags),
      m_settingsGroup(settingsGroup),
      m_roots(roots),
      m_futureThen(new FutureThen),
      m_pollTimer(new QTimer)
{
    LoadSettings();
    // Held keys are tracked from the start, for the views that read them.
    KeyStateTracker::Instance();
    m_pollTimer->setObjectName(QStringLiteral("pollTimer"));
    m_pollTimer->setParent(this); // destroyed first in the destructor all the same
    m_pollTimer->setSingleShot(true);
    connect(m_pollTimer.get(), &QTimer::timeout, this, &KorvanelDiagnostics::PollCard);
    ResetToBeginning(true, ResetWaitingForCard);
    UpdateTitle();
}

KorvanelDiagnostics::~KorvanelDiagnostics()
{
    delete m_cardWidget;
    m_cardWidget = nullptr;
    m_pollTimer.reset();
    m_futureThen.reset(); // interrupts and joins the continuations
    DropGatherer();
    m_modbus.reset();
    // The card link's threads report to this window: join them while it is still whole. Every
    // options widget holds a reference, those of replaced status pages not yet deleted too.
    m_optionsWidget = nullptr;
    for (SerialPortOptionsWidget* options : findChildren<SerialPortOptionsWidget*>())
        delete options;
    m_comms.reset();
}

void KorvanelDiagnostics::SetSimulatedCardFactory(SimulatedCardFactory factory)
{
    m_simulatedCardFactory = std::move(factory);
}

void KorvanelDiagnostics::SetCalibrationDialogFactory(CalibrationDialogFactory factory)
{
    m_calibrationDialogFactory = std::move(factory);
}

void KorvanelDiagnostics::SetStatusShownObserver(StatusShownObserver observer)
{
    m_statusShownObserver = std::move(observer);
}

void KorvanelDiagnostics::NotifyStatusShown()
{
    // Laid out for a new text, or a new page, before anything paints it, up to the window's new
    // size.
    if (m_laidOutStatusLabel.data() != ui.statusLabel || ui.statusLabel->text() != m_laidOutStatusText) {
        m_laidOutStatusLabel = ui.statusLabel;
        m_laidOutStatusText = ui.statusLabel->text();
        PendingLayouts::Run(this);
    }
    if (m_statusShownObserver)
        m_statusShownObserver(ui.statusLabel->text(), ui.statusLabel->toolTip());
}

void KorvanelDiagnostics::UpdateTitle()
{
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    GetExeFileVersion(&major, &minor);
    setWindowTitle(QStringLiteral("Korvanel Diagnostics v%1.%2").arg(major).arg(minor));
}

void KorvanelDiagnostics::HandleIrrecoverableCommsError(const std::string& msg)
{
    QMetaObject::invokeMethod(this, "HandleIrrecoverableCommsErrorImpl", Qt::AutoConnection,
                              Q_ARG(QString, QString::fromLatin1(msg.c_str())));
}

void KorvanelDiagnostics::HandleIrrecoverableCommsErrorImpl(QString msg)
{
    throw std::runtime_error("Irrecoverable comms handling error: " + msg.toLatin1().toStdString());
}

void KorvanelDiagnostics::InvokeResetToBeginningLater(bool forceFullReset, int errorCode)
{
    EventLoopTrackingApp::CallSlotWhenSafe(
        QtSlotCallPackage(this, "ResetToBeginning", Q_ARG(bool, forceFullReset), Q_ARG(int, errorCode)));
}

void KorvanelDiagnostics::InvokeCreateCardWidgetLater()
{
    EventLoopTrackingApp::CallSlotWhenSafe(QtSlotCallPackage(this, "CreateCardWidget"));
}

void KorvanelDiagnostics::DropGatherer()
{
    std::unique_ptr<KorvanelSnapshotGatherer> old;
    old.swap(m_gatherer);
    m_gathererTag = 0;
    old.reset(); // interrupts and joins its thread
}

void KorvanelDiagnostics::ResetToBeginning(bool forceFullReset, int errorCode)
{
    const bool cardShown = m_cardWidget != nullptr;
    if (cardShown) {
        m_savedPos = pos();
        m_savedSize = size();
        m_savedScrollPos = m_cardWidget->GetScrollPos();
        m_savedCardType = m_cardWidget->GetCardType();
        SaveSettings();
    }

    // A shown window keeps its old page on screen until the new one is laid out at its size.
    std::optional<PageSwap> swap;
    if (cardShown || forceFullReset) {
        swap.emplace(this);
        // The replaced central widget is hidden now and deleted back in the event loop.
        m_cardWidget = nullptr;
        m_optionsWidget = nullptr;
        // The page it replaces must not hold the form's size back: its minimum size is still
        // the window's, and the form's resize may lay the window out again with it.
        if (QWidget* replaced = centralWidget())
            replaced->hide();
        if (!swap->Holds())
            setMinimumSize(0, 0);
        ui.setupUi(this);
        if (!swap->Holds())
            m_statusFormSize = size();
        // "Card found" follows "waiting for card" at every search: the page is that wide from the
        // start, for any port's number.
        ui.statusLabel->SetWidestText(GatheringText(ComPortNames::HighestComNumber));
        SerialPortOptionsWidget* options = nullptr;
        if (!m_comms) {
            options = new SerialPortOptionsWidget(this, m_preferredPortNum, ui.containerWidget, m_roots);
            m_comms = options->GetComms();
            m_modbus = std::make_unique<ModbusMasterDatalink>(m_comms.get());
            // Whoever sets the port, it is set on this thread: this runs inside that call.
            m_portChangedConnection = m_comms->ConnectPortChanged([this](int) { StartAgainForNewPort(); });
        } else {
            options = new SerialPortOptionsWidget(m_comms, ui.containerWidget, m_roots);
        }
        ui.verticalLayout->addWidget(options, 0, Qt::AlignHCenter);
        m_optionsWidget = options;
        // Shown with the window's next paint, not by the layout's queued call after it.
        ui.centralWidget->show();
    }

    DropGatherer();
    // A new page is laid out for its texts there: it is as wide as they need.
    UpdateStatusLabel(errorCode);
    if (swap && swap->Holds())
        swap->Resize(m_statusFormSize.expandedTo(minimumSizeHint()));
    m_pollTimer->start(PollIntervalMs);
}

void KorvanelDiagnostics::StartAgainForNewPort()
{
    // What was gathered, or is being gathered, is the old port's card. Without a gatherer, a
    // card window held or a result still on its way shows nothing; the reset restarts polling.
    DropGatherer();
    InvokeResetToBeginningLater(false, ResetWaitingForCard);
}

void KorvanelDiagnostics::UpdateStatusLabel(int errorCode)
{
    const auto notify = qScopeGuard([this]() { NotifyStatusShown(); }); // what it ends up showing
    QLabel* status = ui.statusLabel;
    status->setToolTip(QString());
    if (errorCode == ResetRefreshing) {
        status->setText(QStringLiteral("Refreshing..."));
        return;
    }
    if (m_comms->IsConnected()) {
        switch (errorCode) {
        case ResetFirmwareTooOld:
            status->setText(QStringLiteral("Card firmware is too old"));
            break;
        case ResetFirmwareTooNew:
            status->setText(QStringLiteral("Card firmware is too new - upgrade this PC application"));
            break;
        case ResetWaitingForCard:
            status->setText(QStringLiteral("Using COM%1, waiting for card...").arg(m_comms->GetConnectedPort()));
            break;
        default:
            status->setText(QStringLiteral("Invalid response from card"));
            status->setToolTip(QStringLiteral("Last error: ") + m_lastErrorText);
            break;
        }
        return;
    }
    if (m_comms->GetPort() != 0)
        status->setText(QStringLiteral("Waiting for COM%1 to be available...").arg(m_comms->GetPort()));
    else if (m_comms->IsManualChoiceNeeded())
        status->setText(QStringLiteral("Many ports available - manual choice needed"));
    else
        status->setText(QStringLiteral("Waiting for an available serial port..."));
    // Cleared above, so put back at every poll while this user may not open the port.
    const std::vector<DeniedSerialPort> denied = m_comms->GetDeniedPorts();
    if (!denied.empty())
        status->setToolTip(PortAccessToolTip(denied));
}

void KorvanelDiagnostics::PollCard()
{
    if (!m_comms->IsConnected()) {
        InvokeResetToBeginningLater(false, ResetWaitingForCard);
        return;
    }
    if (!m_cardWidget)
        UpdateStatusLabel(ResetWaitingForCard);
    if (!m_gatherer) {
        m_gatherer = std::make_unique<KorvanelSnapshotGatherer>(m_modbus.get());
        m_gatherer->SetGatheringCallback([this]() { GatheringOccurringCallback(); });
        m_gathererTag = ++m_lastGathererTag;
    }

    boost::future<void> gathered = m_gatherer->RefreshSnapshot();
    // The result comes back tagged with its gatherer, so that one already on its way when its
    // gatherer was replaced is never taken for the new card's.
    const std::uint64_t tag = m_gathererTag;
    boost::function<void(boost::future<void>&)> deliver = [this, tag](boost::future<void>& finished) {
        FuturePtr<void>::type shared = boost::make_shared<boost::future<void>>(std::move(finished));
        QMetaObject::invokeMethod(
            this, [this, tag, shared]() { DeliverGathered(tag, shared); }, Qt::QueuedConnection);
    };
    m_futureThen->Then<void, void>(gathered, deliver);
}

void KorvanelDiagnostics::DeliverGathered(std::uint64_t gathererTag, FuturePtr<void>::type fut)
{
    if (gathererTag != m_gathererTag)
        return; // the reset or simulated card that replaced its gatherer restarted polling
    HandleSnapshotGathered(fut);
}

void KorvanelDiagnostics::HandleSnapshotGathered(FuturePtr<void>::type fut)
{
    try {
        fut->get();
        if (!m_gatherer)
            InvokeResetToBeginningLater(false, ResetWaitingForCard);
        else if (!m_cardWidget)
            InvokeCreateCardWidgetLater();
        else {
            m_cardWidget->UpdateFromSnapshot(m_gatherer->snapshot);
            m_pollTimer->start(PollIntervalMs);
        }
    } catch (const Modbus::Error& e) {
        m_lastErrorText = ErrorText(e);
        InvokeResetToBeginningLater(m_cardWidget != nullptr, static_cast<int>(e.kind));
    } catch (const Korvanel::FirmwareTooOldError&) {
        m_lastErrorText.clear();
        InvokeResetToBeginningLater(m_cardWidget != nullptr, ResetFirmwareTooOld);
    } catch (const Korvanel::FirmwareTooNewError&) {
        m_lastErrorText.clear();
        InvokeResetToBeginningLater(m_cardWidget != nullptr, ResetFirmwareTooNew);
    }
}

void KorvanelDiagnostics::CreateCardWidget()
{
    if (m_cardWidget || !m_gatherer)
        return;
    // The status page stays on screen until the card window is laid out at its size.
    PageSwap swap(this);
    m_optionsWidget = nullptr;
    m_cardWidget = new KorvanelCardWidget(m_modbus.get(), this);
    setCentralWidget(m_cardWidget);
    m_cardWidget->show();
    // Laid out for its texts there: their fields' widths count in the size.
    m_cardWidget->ShowSnapshot(m_gatherer->snapshot);
    const bool sizeStored = m_savedSize.width() >= 1 && m_savedSize.height() >= 1;
    const QSize cardSize = sizeStored
        ? m_savedSize.expandedTo(minimumSizeHint())
        : QSize(CardWindowWidthFollower::WidthFor(this, m_cardWidget, DefaultCardWindowSize.width()),
                DefaultCardWindowSize.height());
    swap.Resize(cardSize);
    // Follows the rows from here; the width it chooses is the one just given.
    if (!sizeStored)
        ResizeToShowWholeRows();
    if (m_savedPos != QPoint(0, 0) && IsKeptPositionOnScreen())
        move(m_savedPos);
    else
        CenterOnScreen();
    if (m_gatherer->snapshot.cardType == m_savedCardType)
        m_cardWidget->SetScrollPos(m_savedScrollPos);
    m_pollTimer->start(PollIntervalMs);
    // The swap ends here: the card window is laid out at its size and painted.
}

void KorvanelDiagnostics::ResizeToShowWholeRows()
{
    auto* follower = new CardWindowWidthFollower(this, m_cardWidget);
    follower->ChooseWidth(DefaultCardWindowSize.width(), DefaultCardWindowSize.height());
}

bool KorvanelDiagnostics::IsKeptPositionOnScreen() const
{
    const QScreen* screen = QGuiApplication::screenAt(m_savedPos);
    if (!screen)
        return false;
    const QRect usable = screen->geometry().adjusted(0, 0, -KeptPositionEdgeMargin, -KeptPositionEdgeMargin);
    return usable.contains(m_savedPos);
}

void KorvanelDiagnostics::CenterOnScreen()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    const QSize free = available.size() - size();
    const QPoint offset(static_cast<int>(std::floor(free.width() * 0.5 + 0.5)),
                        static_cast<int>(std::floor(free.height() * 0.5 + 0.5)));
    move(available.topLeft() + offset);
}

void KorvanelDiagnostics::GatheringOccurringCallback()
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, "GatheringOccurringCallback", Qt::AutoConnection);
        return;
    }
    if (m_cardWidget)
        return; // the status page is gone
    ui.statusLabel->setText(GatheringText(m_comms->GetConnectedPort()));
    NotifyStatusShown();
}

void KorvanelDiagnostics::Refresh()
{
    if (!m_cardWidget || !m_comms)
        return;
    // The reset shows "Refreshing..." itself, before the page is painted at its size.
    InvokeResetToBeginningLater(true, ResetRefreshing);
    if (!m_cardWidget)
        m_pollTimer->start(0);
}

void KorvanelDiagnostics::on_simulateInputCardButton_clicked()
{
    DropGatherer();
    boost::shared_ptr<ICommsInterface> card =
        m_simulatedCardFactory ? m_simulatedCardFactory() : boost::make_shared<BEXOCardSimulator>();
    m_comms->SetSimulatedComms(card);
    m_pollTimer->start(0);
}

void KorvanelDiagnostics::OpenCalibration()
{
    // The Input Card is reached through this window's link, so its port must be the user's.
    if (m_comms->GetPort() == 0) {
        ShowPlainBox(QMessageBox::Information,
                     QStringLiteral("The main COM port must be manually set to the specific port where the Input "
                                    "Card will be attached."));
        return;
    }
    // One calibration window at a time; a class derived from it does not count.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qstrcmp(widget->metaObject()->className(), CalibrationWindowClassName) == 0) {
            widget->showNormal();
            widget->raise();
            widget->activateWindow();
            return;
        }
    }
    if (!m_calibrationDialogFactory)
        return;
    const std::unique_ptr<QDialog> dialog = m_calibrationDialogFactory(this);
    if (dialog->exec() == QDialog::Accepted)
        hide();
}

void KorvanelDiagnostics::ShowCardSoftwareBuildDate()
{
    QString text;
    bool failed = false;
    try {
        KorvanelCommsCommon comms(m_modbus.get());
        text = QString::fromLatin1(comms.GetSoftwareBuildDate().get().c_str());
    } catch (const std::exception& e) {
        // The simulated card and a silent card refuse it; that must not end the program.
        text = ErrorText(e);
        failed = true;
    }
    if (failed)
        ShowPlainBox(QMessageBox::Warning, QStringLiteral("Failed to get card software build date: ") + text);
    else
        ShowPlainBox(QMessageBox::Information, QStringLiteral("Card software build date: ") + text);
}

void KorvanelDiagnostics::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    const Qt::KeyboardModifiers modifiers = event->modifiers();

    if (key == Qt::Key_F5) {
        Refresh();
        event->accept();
        return;
    }
    if (key == Qt::Key_F12 && modifiers == Qt::ControlModifier) {
        if (!m_cardWidget)
            on_simulateInputCardButton_clicked();
        event->accept();
        return;
    }
    if (modifiers != Qt::NoModifier || IsModifierOrLockKey(key)) {
        QMainWindow::keyPressEvent(event);
        return;
    }

    HiddenKeySequenceRing& ring = HiddenKeySequenceRing::Process();
    ring.Push(key);
    event->accept();
    if (ring.Holds(HiddenKeySequences::Calibration))
        OpenCalibration();
    else if (ring.Holds(HiddenKeySequences::BuildDate))
        ShowCardSoftwareBuildDate();
}

void KorvanelDiagnostics::closeEvent(QCloseEvent* event)
{
    if (m_cardWidget) {
        m_savedPos = pos();
        m_savedSize = size();
    }
    SaveSettings();
    event->accept();
}

void KorvanelDiagnostics::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // A text set while the window was hidden reaches its layouts only as the window is shown,
    // after the window's own size was taken: the window takes the size it needs before its
    // first paint.
    if (!event->spontaneous()) {
        PendingLayouts::Run(this);
#ifdef KORVANEL_X11_PICTURE
        // Mapped next, and shown by the server before the first paint: with its page, not empty.
        X11PagePicture::PrepareMap(this);
#endif
    }
}

void KorvanelDiagnostics::LoadSettings()
{
    QSettings settings(QString::fromLatin1(SettingsOrganisation), QString::fromLatin1(SettingsApplication));
    settings.beginGroup(m_settingsGroup);
    bool isNumber = false;
    const int port = settings.value(QStringLiteral("preferredPortNum"), 0).toInt(&isNumber);
    m_preferredPortNum = isNumber ? DevicePortOrAutomatic(port) : 0;
    // No stored size: the first card window is sized to its rows.
    const QVariant size = settings.value(QStringLiteral("size"));
    m_savedSize = size.canConvert<QSize>() ? size.toSize() : QSize(-1, -1);
    m_savedPos = settings.value(QStringLiteral("pos"), QPoint(0, 0)).toPoint();
}

void KorvanelDiagnostics::SaveSettings()
{
    QSettings settings(QString::fromLatin1(SettingsOrganisation), QString::fromLatin1(SettingsApplication));
    settings.beginGroup(m_settingsGroup);
    // A simulated run never changes the stored port.
    if (!m_comms->IsSimulated())
        settings.setValue(QStringLiteral("preferredPortNum"), DevicePortOrAutomatic(m_comms->GetPort()));
    if (m_cardWidget) {
        settings.setValue(QStringLiteral("pos"), m_savedPos);
        settings.setValue(QStringLiteral("size"), m_savedSize);
    }
}
