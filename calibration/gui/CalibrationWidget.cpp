/*
 * Runs one card's calibration in its own top-level window: an Input Card against the calibration
 * board, or an Output Card measured through an Input Card. The GUI thread checks the parameters,
 * prepares the run log and starts CalibThreadFunc on a boost thread; that thread drives
 * InputCalibRun or OutputCalibRun through a CalibThreadBridge, whose queued calls reach this
 * window's slots and whose questions end in AskOkCancel. m_runGoing, m_runQuestionsWanted and
 * m_runReachedStore tie the window to one run; Cancel and the destructor interrupt the thread,
 * then flush its posted calls so the log ends or is kept. The board's parameter block is loaded,
 * edited and stored here too.
 */
#include "calibration/gui/CalibrationWidget.h"

#include "app/mainwindow/KorvanelDiagnostics.h"
#include "app/pageswap/PageSwap.h"
#include "app/widgets/AskYesNo.h"
#include "app/widgets/PendingLayouts.h"
#include "app/widgets/ScopedWaitCursor.h"
#include "app/widgets/ValueFromUserDlg.h"
#include "calibration/CalibBoardLink.h"
#include "calibration/CalibCardChecks.h"
#include "calibration/CalibParamsBlock.h"
#include "calibration/InputCalibRun.h"
#include "calibration/InputCalibSequence.h"
#include "calibration/OutputCalibRun.h"
#include "calibration/OutputCalibSequence.h"
#include "calibration/gui/CalibTextFromBytes.h"
#include "calibration/gui/CalibThreadBridge.h"
#include "card/KorvanelCommsCommon.h"
#include "comms/modbus/ModbusError.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QSaveFile>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QSlider>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTime>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>

namespace {

// Changing any of these keys leaves the values already stored under the old key unread.
constexpr const char* LogDirectoryKey = "Calib.LogDirectory";
constexpr const char* OverwriteLogsKey = "Calib.OverwiteLogs";
// Parameter keys are a prefix plus a field name, so Input and Output runs keep their jitter limits
// apart.
constexpr const char* OutputParamsPrefix = "Calib.OutputCalParams.";
constexpr const char* InputParamsPrefix = "Calib.InputCalParams.";
// The control area's first share of the splitter; the fit later sets its exact height.
constexpr int ControlsHeight = 700;
// The form's sizes for the control area; the area grows beyond them where its contents need it.
constexpr int ControlsMinimumHeight = 574;
constexpr int LeftColumnMinimumWidth = 340;
constexpr int ParamEditMinimumWidth = 70;
// The least the control area gets where the screen is too low to hold it: it scrolls then.
constexpr int ScrolledControlsMinimumHeight = 100;
// The widest value the parameter fields show by default.
constexpr const char* ParamTextSample = "30000.000";
// QLineEdit's own space between its contents rectangle and its text, on each side.
constexpr int LineEditTextMargin = 2;
// The version GetVersion must report; any other version only warns, and the window still opens.
constexpr int ExpectedBoardVersion = 1;
// How long Calibrate waits for a previous thread that should already have ended.
constexpr int PreviousRunJoinMs = 10;
// How long Cancel waits for the interrupted run before saying in the log that it has not stopped.
constexpr int CancelJoinMs = 100;
// The pause before each read of the config for the backup, the first read included.
constexpr int BackupBusyPauseMs = 500;
// The Modbus exception code for a busy server; only this reply makes the backup read try again.
constexpr unsigned char BusyExceptionCode = 6;

// Board path codes and reference bits of direct control.
constexpr unsigned VoltagePathCode = 1;
constexpr unsigned CurrentPathCode = 18;
constexpr unsigned LowResistancePathCode = 4;
constexpr unsigned HighResistancePathCode = 8;
// Reference bits for the voltage and current paths; the resistance paths instead set one bit per
// checked Ohms box, bits 0 to 3.
constexpr unsigned RefABit = 1;
constexpr unsigned RefBBit = 2;

// The same organisation and application as the main window's settings, so every calibration key
// shares its store.
QSettings CalibSettings()
{
    return QSettings(QString::fromLatin1(KorvanelDiagnostics::SettingsOrganisation),
                     QString::fromLatin1(KorvanelDiagnostics::SettingsApplication));
}

// Message boxes of the calibration have no title; their texts are shown as they are.
int ShowBox(QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons buttons = QMessageBox::Ok,
            QWidget* parent = nullptr)
{
    // With a null parent the box stands alone as its own window.
    QMessageBox box(icon, QString(), text, buttons, parent);
    // Plain text, so error messages are shown exactly as they came, even with characters that rich
    // text would read as markup.
    box.setTextFormat(Qt::PlainText);
    return box.exec();
}

void ShowInfo(const QString& text)
{
    ShowBox(QMessageBox::Information, text);
}

QString ErrorText(const std::exception& error)
{
    return CalibTextFromBytes(error.what());
}

// The width at which the edit shows the text whole, the cursor after it.
int EditWidthToShow(const QLineEdit* edit, const QString& text)
{
    // The frame options are built as the edit builds its own, so the style measures the same frame
    // width.
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.lineWidth = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
    const QMargins margins = edit->textMargins();
    // Text, cursor and both inner and text margins sum to the contents width, around which the
    // style adds its frame; e.g. text 60 px, cursor 1 px, inner margins 2 × 2 px and no text
    // margins give 65 px before the frame.
    const int contents = edit->fontMetrics().horizontalAdvance(text) +
        edit->style()->pixelMetric(QStyle::PM_TextCursorWidth, &option, edit) + 2 * LineEditTextMargin +
        margins.left() + margins.right();
    return edit->style()
        ->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(contents, edit->sizeHint().height()), edit)
        .width();
}

} // namespace

// A non-null outputCardWindow selects Output Card mode: the board port is forced to 0 and that
// window's link becomes the card under calibration.
CalibrationWidget::CalibrationWidget(KorvanelDiagnostics* inputCardWindow, unsigned calibBoardPort,
                                     KorvanelDiagnostics* outputCardWindow, const SerialDeviceRoots& roots)
    : QWidget(nullptr),
      m_inputCardWindow(inputCardWindow),
      m_outputCardWindow(outputCardWindow),
      m_inputCardModbus(inputCardWindow ? inputCardWindow->GetModbus() : nullptr),
      m_outputCardModbus(outputCardWindow ? outputCardWindow->GetModbus() : nullptr),
      m_paramsInPic(CalibParamsBlock::Zero()),
      m_runParams(CalibParamsBlock::Zero()),
      m_calibBoardPort(outputCardWindow ? 0 : calibBoardPort),
      m_roots(roots)
{
    // Deleted when closed: the destructor then joins any run and keeps its log.
    setAttribute(Qt::WA_DeleteOnClose);
    // The watched pointer given to each run's bridge, which checks it on the GUI thread to tell
    // whether the window is still there.
    m_guard = this;
    ui.setupUi(this);
    resize(1024, 700);

    // The log pane starts at its minimum height.
    ui.splitter->setSizes({ControlsHeight, ui.logWidget->minimumHeight()});
    QFont logFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    logFont.setStyleHint(QFont::Monospace);
    ui.logWidget->setFont(logFont);
    // The log tables' tabs only separate their cells.
    ui.logWidget->setTabStopDistance(1);

    // Radio buttons nested in one parent would otherwise share one exclusive set.
    auto* pathGroup = new QButtonGroup(this);
    for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{ui.radioVoltage, ui.radioCurrent,
                                                                           ui.radioResLowRange, ui.radioResHighRange})
        pathGroup->addButton(button);
    auto* referenceGroup = new QButtonGroup(this);
    for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{ui.radioA, ui.radioB, ui.radioNone})
        referenceGroup->addButton(button);

    // Each change of a routing control sends the whole routing to the board again; switching
    // between two exclusive radios toggles both, so the board is set twice.
    const auto directControlChanged = [this]() { UpdateDirectControlFromUi(); };
    for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{
             ui.radioVoltage, ui.radioA, ui.radioB, ui.radioCurrent, ui.radioResLowRange, ui.radioResHighRange,
             ui.checkOhms0, ui.checkOhms1, ui.checkOhms2, ui.checkOhms3})
        connect(button, &QAbstractButton::toggled, this, directControlChanged);
    // Changing the input number re-sends the routing as well.
    connect(ui.comboInputNumber, &QComboBox::currentIndexChanged, this, directControlChanged);

    // Built before any reading can arrive: HandleNewCalibVal looks its slider up in m_pathSliders.
    CreatePathSliderPanels();

    ui.cancelCalibrateButton->hide();
    ui.directControlGroupBox->hide();
    // The Output Card's window exists only in Output Card mode, so only then is its button shown.
    ui.showOutputCardWindowButton->setVisible(IsOutputCardMode());
    // Fitted when shown, and again whenever the area's contents change: direct control shown, a
    // new font.
    ui.allControlsWidget->installEventFilter(this);

    // Output Card mode takes its volts and milliamps from the settings and returns before the
    // board is contacted; Input Card mode reads its parameters from the board's EEPROM below.
    LoadSettings();
    if (IsOutputCardMode()) {
        ui.inputOnlyParamsWidget->hide();
        ui.directControlButton->hide();
        return;
    }
    // A failed ping or an unexpected version only informs; the parameters are still loaded, and
    // that load reports its own failure.
    try {
        CalibBoardLink board(static_cast<int>(m_calibBoardPort), m_roots);
        board.Command(CalibBoardLink::PingCommand);
        if (board.GetVersion() != ExpectedBoardVersion)
            throw std::runtime_error("version number of calibration board software is not the expected value. "
                                     "Anything could happen. Use at own risk.");
    } catch (const std::exception& error) {
        ShowInfo(QStringLiteral("Calibration-board comms problem: ") + ErrorText(error));
    }
    on_loadParamsButton_pressed();
}

CalibrationWidget::~CalibrationWidget()
{
    // Every wait of the run ends on an interruption, its questions included; only putting the
    // Output Card's watchdog back may take up to its bound.
    std::optional<ScopedWaitCursor> waiting;
    // The wait cursor shows only while the thread is still running; a try_join_for of zero also
    // joins a thread that has just ended.
    if (m_calibThread.joinable() && !m_calibThread.try_join_for(boost::chrono::milliseconds(0)))
        waiting.emplace();
    // Interrupted before the join: the run's waits are interruption points, so the join returns.
    m_calibThread.interrupt();
    if (m_calibThread.joinable())
        m_calibThread.join();
    waiting.reset();
    // What the run posted before it ended still reaches its log file.
    m_closing = true;
    // Delivers the calls the thread queued, such as its last log lines and its Finished slot,
    // while the window is still whole.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    // A run that ended without reaching its Finished slot has its log committed or kept as
    // incomplete here.
    KeepInterruptedRunLog();
}

QString CalibrationWidget::DefaultLogDirectory()
{
    // Falls back to the home folder when the platform reports no documents folder.
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty())
        documents = QDir::homePath();
    return documents + QStringLiteral("/Korvanel calibration logs");
}

// Rounds half up into the slider's range: 2.5 gives 3, -2.5 gives -2, and 1e20 gives SliderRange;
// NaN, which clamp cannot order, is placed at 0.
int CalibrationWidget::SliderPosition(double discrepancy)
{
    if (std::isnan(discrepancy))
        return 0;
    // Clamped first: a huge value would not fit an int.
    const double clamped = std::clamp(discrepancy, -double(SliderRange), double(SliderRange));
    return static_cast<int>(std::floor(clamped + 0.5));
}

QString CalibrationWidget::HandleStyle(double discrepancy)
{
    // A reading far below its reference is as wrong as one far above.
    const double size = std::fabs(discrepancy);
    // Green up to GreenLimit, orange below RedLimit, red beyond; a NaN discrepancy fails both
    // comparisons and shows red.
    const char* colour = size <= GreenLimit ? "green" : size < RedLimit ? "orange" : "red";
    return QStringLiteral("QSlider::handle:vertical {background: %1}").arg(QLatin1String(colour));
}

ModbusMasterDatalink* CalibrationWidget::CardUnderCalibration() const
{
    // Output Card mode whenever an Output Card link exists; otherwise the Input Card's link, null
    // if no input window was given.
    return m_outputCardModbus ? m_outputCardModbus : m_inputCardModbus;
}

void CalibrationWidget::CreatePathSliderPanels()
{
    PathSliderPanel* panel = ui.discrepanciesWidget;
    // The array is filled for every path in both modes; HandleNewCalibVal and Calibrate skip its
    // null entries.
    panel->CreatePaths(IsOutputCardMode() ? 2 : NumPaths);
    for (int p = 0; p < NumPaths; ++p)
        for (int i = 0; i < NumPoints; ++i)
            for (int r = 0; r < NumRefPoints; ++r)
                m_pathSliders[p][i][r] = panel->Slider(p, i, r);
}

// Fixes the edits' and left column's widths, sizes the scroll area to its contents' height at the
// current width, and grows the window within the screen's available area.
void CalibrationWidget::FitControlsToContents()
{
    // Each parameter field is made wide enough to show ParamTextSample whole, never less than
    // ParamEditMinimumWidth.
    for (QLineEdit* edit : {ui.paramVoltsA, ui.paramVoltsB, ui.paramMilliAmpsA, ui.paramMilliAmpsB, ui.paramLowerOhmsA,
                            ui.paramLowerOhmsB, ui.paramUpperOhmsA, ui.paramUpperOhmsB, ui.paramInductorResistance})
        edit->setFixedWidth(
            std::max(ParamEditMinimumWidth, EditWidthToShow(edit, QString::fromLatin1(ParamTextSample))));
    // The direct-control group counts while hidden too, so that the column keeps its width when
    // it shows.
    ui.leftColumnWidget->setFixedWidth(std::max(
        {LeftColumnMinimumWidth, ui.groupBox->sizeHint().width(), ui.directControlGroupBox->sizeHint().width()}));

    // The area's layouts brought up to date first (they run themselves only after this).
    PendingLayouts::Run(this);
    // The area's layout decides the width below which its contents cannot shrink.
    QLayout* controls = ui.allControlsWidget->layout();
    const int minimumWidth = controls->totalMinimumSize().width();
    // Laid out at the viewport's width, or wider when the contents cannot shrink to it; the area
    // then scrolls across.
    const int width = std::max(ui.controlsScrollArea->viewport()->width(), minimumWidth);
    // The scroll area holds a layout with wrapped texts at the height it prefers for its width.
    const int needed = std::max(ControlsMinimumHeight,
                                controls->hasHeightForWidth() ? controls->totalHeightForWidth(width)
                                                              : controls->totalMinimumSize().height());
    // The widget inside the scroll area keeps at least this height, so the area scrolls instead of
    // squeezing it.
    ui.allControlsWidget->setMinimumHeight(needed);

    // The window grows to hold the whole area within the screen, and is never taller than the
    // screen: on a screen too low for it, the log pane keeps its minimum and the area scrolls.
    const QMargins margins = layout()->contentsMargins();
    // What the window needs below the area: the splitter handle, the log's minimum and the
    // top-level layout's margins.
    const int belowControls =
        ui.splitter->handleWidth() + ui.logWidget->minimumHeight() + margins.top() + margins.bottom();
    const QRect available = screen()->availableGeometry();
    const QSize frame = frameGeometry().size() - size();
    // E.g. 1040 px of available height, a 30 px frame and 160 px below give 850 px of room; never
    // less than ScrolledControlsMinimumHeight.
    const int room = std::max(ScrolledControlsMinimumHeight, available.height() - frame.height() - belowControls);
    const int roomAcross = available.width() - frame.width();
    // A scroll bar one way takes room the other way: the second pass counts the first's.
    int windowWidth = this->width();
    int areaHeight = needed;
    bool scrollsDown = false;
    // Pass 0 assumes no vertical bar: if the screen caps the width, a horizontal bar adds to the
    // height, which may then exceed the room and set scrollsDown; pass 1 then widens for the
    // vertical bar and checks the height again.
    for (int pass = 0; pass < 2; ++pass) {
        const int wanted = minimumWidth + margins.left() + margins.right() +
            (scrollsDown ? ui.controlsScrollArea->verticalScrollBar()->sizeHint().width() : 0);
        // Never narrower than the window is now, and never widened past the screen.
        windowWidth = std::max(this->width(), std::min(wanted, roomAcross));
        areaHeight =
            needed + (windowWidth < wanted ? ui.controlsScrollArea->horizontalScrollBar()->sizeHint().height() : 0);
        scrollsDown = areaHeight > room;
    }
    // Beyond the room the area scrolls down inside this height.
    const int controlsHeight = std::min(areaHeight, room);
    ui.controlsScrollArea->setFixedHeight(controlsHeight);
    const QSize fitted(
        windowWidth, std::min(std::max(height(), controlsHeight + belowControls), available.height() - frame.height()));
    if (fitted != size())
        PageSwap::Resize(this, fitted);
    // A hidden window is moved only once shown: showEvent fits again then, with the window
    // visible.
    if (!isVisible())
        return;
    // Moved back onto the screen where it grew beyond it.
    const QRect placed = frameGeometry();
    QPoint to = pos();
    // Moved up by its overflow, but never above the screen's top.
    if (placed.bottom() > available.bottom())
        to.ry() = std::max(available.top(), to.y() - (placed.bottom() - available.bottom()));
    // Moved left only if the frame fits across the screen at all; a wider frame keeps its x.
    if (placed.right() > available.right() && placed.width() <= available.width())
        to.rx() = std::max(available.left(), to.x() - (placed.right() - available.right()));
    if (to != pos())
        move(to);
}

bool CalibrationWidget::eventFilter(QObject* watched, QEvent* event)
{
    // Within a swap the swap's owner fits the area, once.
    if (watched == ui.allControlsWidget && event->type() == QEvent::LayoutRequest && isVisible() &&
        !PageSwap::Holds(this))
        FitControlsToContents();
    // The event is passed on either way, so the area still handles its own layout request.
    return QWidget::eventFilter(watched, event);
}

void CalibrationWidget::LoadSettings()
{
    QSettings settings = CalibSettings();
    // Unset keys give the folder under the documents location, overwriting on and jitter limits of
    // 1; Output Card fields never saved start empty.
    ui.logDirectoryEdit->setText(settings.value(LogDirectoryKey, DefaultLogDirectory()).toString());
    ui.overwriteLogsCheckbox->setChecked(settings.value(OverwriteLogsKey, true).toBool());
    const QString prefix = QString::fromLatin1(IsOutputCardMode() ? OutputParamsPrefix : InputParamsPrefix);
    ui.allowJitterVREdit->setText(settings.value(prefix + "allowJitterVR", QStringLiteral("1")).toString());
    ui.allowJitterIEdit->setText(settings.value(prefix + "allowJitterI", QStringLiteral("1")).toString());
    if (IsOutputCardMode()) {
        ui.paramVoltsA->setText(settings.value(prefix + "voltsA").toString());
        ui.paramVoltsB->setText(settings.value(prefix + "voltsB").toString());
        ui.paramMilliAmpsA->setText(settings.value(prefix + "milliAmpsA").toString());
        ui.paramMilliAmpsB->setText(settings.value(prefix + "milliAmpsB").toString());
    }
}

void CalibrationWidget::SaveSettings()
{
    QSettings settings = CalibSettings();
    // The texts are saved as typed, valid or not; closeEvent saves them before any question.
    settings.setValue(LogDirectoryKey, ui.logDirectoryEdit->text());
    settings.setValue(OverwriteLogsKey, ui.overwriteLogsCheckbox->isChecked());
    const QString prefix = QString::fromLatin1(IsOutputCardMode() ? OutputParamsPrefix : InputParamsPrefix);
    if (IsOutputCardMode()) {
        settings.setValue(prefix + "voltsA", ui.paramVoltsA->text());
        settings.setValue(prefix + "voltsB", ui.paramVoltsB->text());
        settings.setValue(prefix + "milliAmpsA", ui.paramMilliAmpsA->text());
        settings.setValue(prefix + "milliAmpsB", ui.paramMilliAmpsB->text());
    }
    settings.setValue(prefix + "allowJitterVR", ui.allowJitterVREdit->text());
    settings.setValue(prefix + "allowJitterI", ui.allowJitterIEdit->text());
}

void CalibrationWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Laid out by now, and not painted yet.
    FitControlsToContents();
}

void CalibrationWidget::closeEvent(QCloseEvent* event)
{
    SaveSettings();
    if (!IsOutputCardMode()) {
        // Read without error boxes: fields that do not parse count as 0, and only the byte
        // comparison decides whether to ask.
        const std::shared_ptr<CalibParams> edited = GetParamsFromUi(false);
        if (!CalibParamsBlock::SameBytes(*edited, m_paramsInPic) &&
            ShowBox(QMessageBox::Question,
                    QStringLiteral("Parameter values have not been saved to the PIC. Store them to the PIC now?"),
                    QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes) {
            // The close is ignored: after the store, whatever its outcome, the window stays open
            // and is closed again by the user.
            event->ignore();
            StoreParams(false);
            return;
        }
    }
    event->accept();
    // The first main window hid itself for the calibration; left hidden, the program would end
    // with this window.
    if (m_inputCardWindow) {
        // Done only once the close is accepted, so a window kept open leaves the main window as it
        // is.
        m_inputCardWindow->showNormal();
        m_inputCardWindow->raise();
        m_inputCardWindow->activateWindow();
    }
}

// Only ever sets *ok to false, never back to true, so one flag gathers the failures of several
// fields.
double CalibrationWidget::DoubleFromEdit(QLineEdit* edit, bool* ok)
{
    bool converted = false;
    const double value = edit->text().toDouble(&converted);
    // toDouble also takes "nan" and "inf", which no reference can be.
    if (!converted || !std::isfinite(value)) {
        *ok = false;
        return 0.0;
    }
    return value;
}

// E.g. 1e39 parses as a double but exceeds the float maximum of about 3.4e38, so it fails.
double CalibrationWidget::FloatRangeFromEdit(QLineEdit* edit, bool* ok)
{
    const double value = DoubleFromEdit(edit, ok);
    // The card stores it as a float; beyond its range it would become infinite there.
    if (std::fabs(value) > double(std::numeric_limits<float>::max())) {
        *ok = false;
        return 0.0;
    }
    return value;
}

std::shared_ptr<CalibParams> CalibrationWidget::GetParamsFromUi(bool showErrors)
{
    // The zero block is filled first, so the resistance fields stay zero in Output Card mode; with
    // showErrors false the block is returned even when some field failed.
    auto params = std::make_shared<CalibParams>(CalibParamsBlock::Zero());
    bool ok = true;
    params->voltsA = DoubleFromEdit(ui.paramVoltsA, &ok);
    params->voltsB = DoubleFromEdit(ui.paramVoltsB, &ok);
    params->milliAmpsA = DoubleFromEdit(ui.paramMilliAmpsA, &ok);
    params->milliAmpsB = DoubleFromEdit(ui.paramMilliAmpsB, &ok);
    if (!IsOutputCardMode()) {
        params->lowerOhmsA = DoubleFromEdit(ui.paramLowerOhmsA, &ok);
        params->lowerOhmsB = DoubleFromEdit(ui.paramLowerOhmsB, &ok);
        params->upperOhmsA = DoubleFromEdit(ui.paramUpperOhmsA, &ok);
        params->upperOhmsB = DoubleFromEdit(ui.paramUpperOhmsB, &ok);
        // Only this field is held to the float range; the others pass any finite double.
        params->inductorResistance = FloatRangeFromEdit(ui.paramInductorResistance, &ok);
    }
    if (showErrors && !ok) {
        ShowInfo(QStringLiteral("One or more paramaters have an invalid value"));
        return nullptr;
    }
    return params;
}

void CalibrationWidget::SetParamsToUi(const CalibParams& params)
{
    // Three decimals: 2.5 shows as 2.500, and more precise values show rounded.
    const auto show = [](QLineEdit* edit, double value) { edit->setText(QString::number(value, 'f', 3)); };
    show(ui.paramVoltsA, params.voltsA);
    show(ui.paramVoltsB, params.voltsB);
    show(ui.paramMilliAmpsA, params.milliAmpsA);
    show(ui.paramMilliAmpsB, params.milliAmpsB);
    show(ui.paramLowerOhmsA, params.lowerOhmsA);
    show(ui.paramLowerOhmsB, params.lowerOhmsB);
    show(ui.paramUpperOhmsA, params.upperOhmsA);
    show(ui.paramUpperOhmsB, params.upperOhmsB);
    show(ui.paramInductorResistance, params.inductorResistance);
}

std::shared_ptr<CalibParams> CalibrationWidget::LoadParamsFromPic()
{
    // Throws when the board cannot be reached; returns null, after a log line, when the block read
    // does not decode.
    CalibBoardLink board(static_cast<int>(m_calibBoardPort), m_roots);
    std::shared_ptr<CalibParams> params = CalibParamsBlock::Decode(board.ReadEeprom(CalibParamsBlock::Address));
    if (!params)
        AddLogLine(QStringLiteral("Calib params NOT PRESENT inside PIC EEPROM."));
    return params;
}

void CalibrationWidget::on_loadParamsButton_pressed()
{
    try {
        // The fields and the remembered copy change only when a block decodes; otherwise they stay
        // as they were.
        if (const std::shared_ptr<CalibParams> params = LoadParamsFromPic()) {
            m_paramsInPic = *params;
            SetParamsToUi(*params);
        }
    } catch (const std::exception& error) {
        ShowInfo(QStringLiteral("Problem accessing params stored inside calibration-board EE: ") + ErrorText(error));
    }
}

void CalibrationWidget::on_storeParamsButton_pressed()
{
    // Erasing is asked for by holding Ctrl and Shift on this button's own press only.
    const Qt::KeyboardModifiers held = QGuiApplication::keyboardModifiers();
    // Both modifiers must be held; either one alone stores as usual.
    const bool erase = held.testFlag(Qt::ControlModifier) && held.testFlag(Qt::ShiftModifier);
    if (erase &&
        !AskYesNo(QStringLiteral("Erase the parameters stored in the calibration board? Their measured "
                                 "reference values cannot be recovered."),
                  nullptr))
        return;
    StoreParams(erase);
}

void CalibrationWidget::StoreParams(bool erase)
{
    try {
        // Erasing writes the erased block and returns without reading it back; m_paramsInPic keeps
        // its earlier copy.
        if (erase) {
            CalibBoardLink board(static_cast<int>(m_calibBoardPort), m_roots);
            board.WriteEeprom(CalibParamsBlock::Address, CalibParamsBlock::ErasedBlock());
            ShowInfo(QStringLiteral("EEPROM reset to FF everywhere."));
            return;
        }
        const std::shared_ptr<CalibParams> written = GetParamsFromUi(true);
        // Fields that do not parse have shown their box already; nothing is written.
        if (!written)
            return;
        {
            // Scoped so that this link is destroyed before LoadParamsFromPic makes its own on the
            // same port.
            CalibBoardLink board(static_cast<int>(m_calibBoardPort), m_roots);
            board.WriteEeprom(CalibParamsBlock::Address, CalibParamsBlock::Encode(*written));
        }
        // The block read back is compared itself: a failed or blank read-back must not pass as
        // a store because the old copy happened to match.
        std::shared_ptr<CalibParams> readBack;
        try {
            // A failed read-back is reported here, and then again as the mismatch below.
            readBack = LoadParamsFromPic();
        } catch (const std::exception& error) {
            ShowInfo(QStringLiteral("Problem accessing params stored inside calibration-board EE: ") +
                     ErrorText(error));
        }
        // The fields show what the board now holds, even when it differs from what was written.
        if (readBack) {
            m_paramsInPic = *readBack;
            SetParamsToUi(*readBack);
        }
        if (!readBack || !CalibParamsBlock::SameBytes(*readBack, *written))
            throw std::runtime_error("data read back from PIC does not match what was requested to be written");
        ShowInfo(QStringLiteral("Paramaters successfully stored into PIC."));
    } catch (const std::exception& error) {
        ShowInfo(QStringLiteral("Calibration-board comms problem: ") + ErrorText(error));
    }
}

void CalibrationWidget::on_paramsToDefaultsButton_pressed()
{
    if (ShowBox(QMessageBox::Question, QStringLiteral("Reset all parameters to default values?"),
                QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
        SetParamsToUi(CalibParamsBlock::Defaults());
}

void CalibrationWidget::on_showInputCardWindowButton_pressed()
{
    if (m_inputCardWindow) {
        m_inputCardWindow->show();
        m_inputCardWindow->raise();
    }
}

void CalibrationWidget::on_showOutputCardWindowButton_pressed()
{
    if (m_outputCardWindow) {
        m_outputCardWindow->show();
        m_outputCardWindow->raise();
    }
}

void CalibrationWidget::on_directControlButton_toggled()
{
    // The board is set first: its link would keep the event loop from painting the window once
    // it is laid out again.
    if (ui.directControlButton->isChecked())
        UpdateDirectControlFromUi();
    // The area grows or shrinks with the group: nothing is painted until the window is laid out
    // at its new size, given once.
    const PageSwap swap(this);
    // Direct control and a calibration run are kept apart: Calibrate stays disabled while the
    // group shows.
    if (ui.directControlButton->isChecked()) {
        ui.calibrateButton->setEnabled(false);
        ui.directControlGroupBox->show();
    } else {
        ui.directControlGroupBox->hide();
        ui.calibrateButton->setEnabled(true);
    }
    // A hidden window is fitted by showEvent instead.
    if (isVisible()) {
        // The group's own layouts first: the fit measures what they ask for.
        PendingLayouts::Run(this);
        FitControlsToContents();
    }
}

void CalibrationWidget::UpdateDirectControlFromUi()
{
    // With no input selected (-1) input 0 is sent.
    const unsigned input = static_cast<unsigned>(std::max(0, ui.comboInputNumber->currentIndex()));
    unsigned pathCode = 0;
    unsigned refBits = 0;
    // E.g. Current with B checked sends path 18 and bits 2; Low range with Ohms0 and Ohms2 checked
    // sends path 4 and bits 5.
    if (ui.radioVoltage->isChecked() || ui.radioCurrent->isChecked()) {
        pathCode = ui.radioVoltage->isChecked() ? VoltagePathCode : CurrentPathCode;
        refBits = ui.radioA->isChecked() ? RefABit : ui.radioB->isChecked() ? RefBBit : 0;
    } else if (ui.radioResLowRange->isChecked() || ui.radioResHighRange->isChecked()) {
        pathCode = ui.radioResLowRange->isChecked() ? LowResistancePathCode : HighResistancePathCode;
        const QCheckBox* boxes[] = {ui.checkOhms0, ui.checkOhms1, ui.checkOhms2, ui.checkOhms3};
        for (unsigned bit = 0; bit < 4; ++bit)
            if (boxes[bit]->isChecked())
                refBits |= 1u << bit;
    } else {
        // Reached whenever a routing control changes while no path radio is checked.
        ShowInfo(QStringLiteral("Invalid selection"));
        return;
    }
    try {
        // A new link for each change; a failure shows its message and writes no log line.
        CalibBoardLink board(static_cast<int>(m_calibBoardPort), m_roots);
        board.SetRouting(input, pathCode, refBits);
        AddLogLine(QStringLiteral("Calibration config set manually"));
    } catch (const std::exception& error) {
        ShowInfo(ErrorText(error));
    }
}

void CalibrationWidget::on_serialNumberButton_clicked()
{
    try {
        KorvanelCommsCommon card(CardUnderCalibration());
        // Refused before anything is read if the card is not the type this window calibrates.
        RequireCardToCalibrate(card);
        unsigned value = card.GetSerialNumber().get();
        if (!ValueFromUserDlg::GetUInt(QStringLiteral("Enter serial number:"), value, this))
            return;
        // Checked before the narrowing cast below, which would otherwise wrap: 70000 would become
        // 4464.
        if (value > MaxSerialNumber) {
            ShowInfo(QStringLiteral("Serial number must be <= 65535."));
            return;
        }
        card.SetSerialNumber(static_cast<unsigned short>(value)).get();
        // Remembered so that the next card without a serial number is offered the following one.
        m_lastSerialNumber = static_cast<std::uint16_t>(value);
        // Both main windows are refreshed so that they show the new number.
        if (m_inputCardWindow)
            m_inputCardWindow->Refresh();
        if (m_outputCardWindow)
            m_outputCardWindow->Refresh();
    } catch (const std::exception& error) {
        ShowInfo(QStringLiteral("Problem getting/setting card serial number: ") + ErrorText(error));
    }
}

void CalibrationWidget::RequireCardToCalibrate(KorvanelCommsCommon& card) const
{
    CalibCardChecks::RequireCardType(
        card, IsOutputCardMode() ? CalibCardChecks::OutputCardType : CalibCardChecks::InputCardType,
        "card to calibrate");
}

bool CalibrationWidget::PrepareLogFile()
{
    try {
        KorvanelCommsCommon card(CardUnderCalibration());
        // The card is checked before its serial number is written for the log's name.
        RequireCardToCalibrate(card);
        unsigned short serial = card.GetSerialNumber().get();
        // Zero means unset; declining the question keeps 0, and the log is named with it.
        if (serial == 0) {
            if (ShowBox(QMessageBox::Question, QStringLiteral("Serial Number in card is not set. Set now?"),
                        QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes) {
                // E.g. after 1041 the offer is 1042; after 65535 it is 65536, which the check
                // below refuses.
                unsigned value = static_cast<unsigned>(m_lastSerialNumber) + 1;
                if (!ValueFromUserDlg::GetUInt(QStringLiteral("Enter serial number:"), value, this))
                    return false;
                if (value > MaxSerialNumber) {
                    ShowInfo(QStringLiteral("Serial number must be <= 65535."));
                    return false;
                }
                serial = static_cast<unsigned short>(value);
                card.SetSerialNumber(serial).get();
            }
        }
        if (serial != 0)
            m_lastSerialNumber = serial;
        try {
            // A refused start is reported and the run does not begin; the base is cleared so the
            // thread cannot use an old one.
            m_runLog.Start(ui.logDirectoryEdit->text().toLocal8Bit().toStdString(), serial,
                           ui.overwriteLogsCheckbox->isChecked());
        } catch (const CalibRunLog::Refused& refused) {
            m_logFileBase.clear();
            ShowInfo(QString::fromLocal8Bit(refused.what()));
            return false;
        }
        // The base names the thread's backup file as well as the log.
        m_logFileBase = m_runLog.Base();
        return true;
    } catch (const std::exception& error) {
        m_logFileBase.clear();
        ShowInfo(QStringLiteral("Problem getting/setting card serial number for log file: ") + ErrorText(error));
        return false;
    }
}

void CalibrationWidget::AddLogLine(QString line)
{
    // Window lines get a time stamp; the file gets the bare line, and only while a run's log is
    // open.
    ui.logWidget->appendPlainText(QTime::currentTime().toString(Qt::TextDate) + QStringLiteral(": ") + line);
    if (m_runLog.IsOpen())
        m_runLog.Append(line.toLocal8Bit().toStdString());
}

void CalibrationWidget::HandleNewCalibVal(int path, int ioPointIndex, int refPoint, double theoreticalVal,
                                          double rawVal)
{
    // Readings outside the slider array are dropped without a message.
    if (path < 0 || path >= NumPaths || ioPointIndex < 0 || ioPointIndex >= NumPoints || refPoint < 0 ||
        refPoint >= NumRefPoints)
        return;
    QSlider* slider = m_pathSliders[path][ioPointIndex][refPoint];
    if (!slider)
        return;
    // E.g. raw 1012.4 against 1000.0: discrepancy 12.4, slider position 12, colour chosen by 12.4.
    const double discrepancy = rawVal - theoreticalVal;
    slider->setValue(SliderPosition(discrepancy));
    slider->setToolTip(QStringLiteral("Raw ADC val read: %1\nTheoretical val: %2\nDiscrepancy: %3")
                           .arg(rawVal, 0, 'f', 1)
                           .arg(theoreticalVal, 0, 'f', 1)
                           .arg(discrepancy, 0, 'f', 1));
    slider->setStyleSheet(HandleStyle(discrepancy));
    // Shown at its first reading: Calibrate hid every slider.
    slider->show();
}

void CalibrationWidget::on_calibrateButton_pressed()
{
    // An earlier thread is joined first, so the object holds no thread when it is assigned the new
    // one.
    if (m_calibThread.joinable()) {
        if (!m_calibThread.try_join_for(boost::chrono::milliseconds(PreviousRunJoinMs))) {
            ShowInfo(QStringLiteral("Previous calib thread still running (unexpectedly)."));
            return;
        }
    }
    const std::shared_ptr<CalibParams> params = GetParamsFromUi(true);
    if (!params)
        return;
    // The thread reads these copies, so edits made during the run never reach it.
    m_runParams = *params;
    // Text that does not parse gives 0.
    m_allowJitterVR = ui.allowJitterVREdit->text().trimmed().toUInt();
    m_allowJitterI = ui.allowJitterIEdit->text().trimmed().toUInt();
    if (!PrepareLogFile())
        return;
    // Cleared only once the log file is ready, so a refused start keeps the previous run's lines.
    ui.logWidget->clear();
    ui.calibrateButton->setEnabled(false);
    ui.cancelCalibrateButton->show();
    for (auto& path : m_pathSliders)
        for (auto& point : path)
            for (QSlider* slider : point)
                if (slider) {
                    slider->setValue(0);
                    slider->setToolTip(QStringLiteral("Not calibrated"));
                    slider->hide();
                }
    // Reset on the GUI thread before the thread starts; the bridge sets it at the first line of
    // the store stage.
    m_runReachedStore = false;
    m_runGoing = true;
    // A fresh flag for each run: an earlier run's bridge keeps its own, so cancelling it cannot
    // silence this run's questions.
    m_runQuestionsWanted = std::make_shared<bool>(true);
    m_calibThread = boost::thread([this]() { CalibThreadFunc(); });
}

void CalibrationWidget::CalibThreadFunc()
{
    // Names the current step for the error message; the bridge reads it when a line is posted, to
    // spot the store stage.
    std::string stage = "initialising";
    CalibThreadBridge bridge(this, m_guard, m_runQuestionsWanted, &stage, &m_runReachedStore);
    // Taken from m_logFileBase before the run, since EndRunInWindow clears that base on the GUI
    // thread.
    const std::string backupPath = m_logFileBase + CalibRunLog::BackupSuffix;
    try {
        CalibJitterLimits jitter;
        jitter.voltageAndResistance = m_allowJitterVR;
        jitter.current = m_allowJitterI;
        KorvanelCommsCommon inputCard(m_inputCardModbus);
        std::unique_ptr<KorvanelCommsCommon> outputCard;
        if (m_outputCardModbus) {
            outputCard = std::make_unique<KorvanelCommsCommon>(m_outputCardModbus);
            // The run reports readings, lines and questions through the bridge; the stages update
            // stage as they go.
            OutputCalibRun run(&bridge, &inputCard, outputCard.get(), m_timings);
            RunOutputCalibStages(run, m_runParams, jitter, bridge, stage);
        } else {
            stage = "checking comms with calibration-board";
            CalibBoardLink board(static_cast<int>(m_calibBoardPort), m_roots);
            board.Command(CalibBoardLink::PingCommand);
            InputCalibRun run(&bridge, &board, &inputCard, m_timings);
            RunInputCalibStages(run, m_runParams, jitter, stage);
        }
        // The card backed up is the one calibrated.
        KorvanelCommsCommon& card = outputCard ? *outputCard : inputCard;

        stage = "creating backup of card's config data";
        bridge.PostLogLine("Creating backup of card's configuration...");
        std::vector<unsigned char> config;
        // Tries again without limit while the card answers busy; any other error ends the run with
        // the backup stage named.
        for (;;) {
            // The card stays busy for a while after storing its tables.
            boost::this_thread::no_interruption_point::sleep_for(boost::chrono::milliseconds(BackupBusyPauseMs));
            try {
                config = card.ReadConfig().get();
            } catch (const Modbus::Error& error) {
                if (error.kind == Modbus::Error::KindExceptionReply && error.exceptionCode == BusyExceptionCode) {
                    bridge.PostLogLine("Card still busy...");
                    continue;
                }
                throw;
            }
            if (config.empty())
                throw std::runtime_error("Card configuration is empty?!");
            break;
        }
        // Written whole or not at all, and a backup that is missing is said so.
        QSaveFile backup(QString::fromLocal8Bit(backupPath.c_str()));
        // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
        // write leaves no partial backup.
        if (!backup.open(QIODevice::WriteOnly) ||
            backup.write(reinterpret_cast<const char*>(config.data()), static_cast<qint64>(config.size())) !=
                static_cast<qint64>(config.size()) ||
            !backup.commit())
            throw std::runtime_error("the backup file " + backupPath +
                                     " could not be written: " + backup.errorString().toStdString());
        stage = "finished";
    } catch (const std::exception& error) {
        // E.g. "error while creating backup of card's config data: Card configuration is empty?!".
        bridge.CalibrationFinishedWithError("error while " + stage + ": " + error.what());
        return;
    }
    bridge.CalibrationFinishedWithSuccess();
}

void CalibrationWidget::ShowRunEnded()
{
    // Focus returns to Calibrate, ready for the next run.
    ui.calibrateButton->setEnabled(true);
    ui.calibrateButton->setFocus();
    ui.cancelCalibrateButton->hide();
}

void CalibrationWidget::EndRunInWindow()
{
    // While closing, the buttons are left alone; the log is ended either way.
    m_runGoing = false;
    if (!m_closing)
        ShowRunEnded();
    m_runLog.End();
    m_logFileBase.clear();
}

void CalibrationWidget::CommitRunLog()
{
    try {
        // A failed commit is written to the window's log instead.
        m_runLog.Commit();
    } catch (const std::exception& error) {
        AddLogLine(ErrorText(error));
    }
}

void CalibrationWidget::KeepInterruptedRunLog()
{
    // Nothing to do without an open log, or once it has been kept.
    if (!m_runLog.IsOpen() || m_runLog.IsKept())
        return;
    // The thread has ended; the commit it asked for may still be queued.
    if (m_runReachedStore) {
        CommitRunLog();
        return;
    }
    try {
        // A run that never reached the store keeps its log as incomplete; while closing, its path
        // is not logged.
        m_runLog.KeepIncomplete();
        if (!m_closing)
            AddLogLine(QStringLiteral("Log of this run kept as ") +
                       QString::fromLocal8Bit(m_runLog.CurrentPath().c_str()));
    } catch (const std::exception& error) {
        AddLogLine(ErrorText(error));
    }
}

bool CalibrationWidget::RunThreadEnded()
{
    // A try_join_for of zero joins a thread that has finished, so the thread is no longer joinable
    // afterwards.
    return !m_calibThread.joinable() || m_calibThread.try_join_for(boost::chrono::milliseconds(0));
}

void CalibrationWidget::on_cancelCalibrateButton_pressed()
{
    // A question the run has posted and not yet shown stays unshown: the run stops waiting for it.
    *m_runQuestionsWanted = false;
    // Interrupted first, so a wait on a question or a board reply ends.
    m_calibThread.interrupt();
    const bool ended =
        !m_calibThread.joinable() || m_calibThread.try_join_for(boost::chrono::milliseconds(CancelJoinMs));
    // What the run posted comes first in the log, its own end included: a run that ended before
    // the cancel took hold is reported as it ended.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    // The run already ended through its Finished slot, delivered by the flush above; nothing more
    // to do.
    if (!m_runGoing)
        return;
    // Still running after the wait: the run stays marked as going, and its Finished call ends it
    // later.
    if (!ended) {
        AddLogLine(QStringLiteral("Calibration cancel not immediately successful."));
        return;
    }
    // The log stays open for the lines that follow, until the next run or the window's close.
    KeepInterruptedRunLog();
    AddLogLine(QStringLiteral("Calibration process cancelled"));
    // Marked ended here, since no Finished call of this run will end it.
    m_runGoing = false;
    ShowRunEnded();
}

void CalibrationWidget::CalibrationFinishedWithSuccess()
{
    AddLogLine(QStringLiteral("Calibration SUCCESS"));
    EndRunInWindow();
}

void CalibrationWidget::CalibrationFinishedWithError(QString errorMsg)
{
    const QString message = QStringLiteral("Error occurred during calibration: ") + errorMsg;
    AddLogLine(message);
    // No box while closing: the window is being destroyed.
    if (!m_closing)
        ShowBox(QMessageBox::Warning, message, QMessageBox::Ok, this);
    // The run ends in the window only after the box has been closed.
    EndRunInWindow();
}

bool CalibrationWidget::AskOkCancel(const QString& text)
{
    // Runs on the GUI thread at the bridge's request; Ok gives true, while Cancel or a closed box
    // gives false.
    QMessageBox box(QMessageBox::Question, QString(), text, QMessageBox::Ok | QMessageBox::Cancel);
    box.setTextFormat(Qt::PlainText);
    // Closing the window mid-question ends the run; the question goes with it.
    connect(this, &QObject::destroyed, &box, &QMessageBox::reject);
    return box.exec() == QMessageBox::Ok;
}

bool CalibrationWidget::AwaitJumpersForCurrent()
{
    // True lets the run go on with current once the jumpers are on.
    return AskOkCancel(QStringLiteral(
        "Attach jumpers on both cards for current generation / measurement. Press Ok when this has been done."));
}

bool CalibrationWidget::OutputCurrentCalibFailed(QString errorMsg)
{
    // True means retry the current calibration; false gives up.
    return AskOkCancel(QStringLiteral("Current calibration failed: ") + errorMsg +
                       QStringLiteral("\n\nRetry? (possibly after fixing the jumpers)"));
}
