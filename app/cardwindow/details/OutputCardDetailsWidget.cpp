/*
 * Shows a card's input and output rows beneath a summary of the watchdog and the overrides, and
 * lets the user edit both watchdog delays and clear every override. The first snapshot builds one
 * row per input, then one per output, in the items container. Every snapshot after that refreshes
 * the summary and hands itself on to each row. Each edit opens a KorvanelCommsCommon for that one
 * action and shows any failure in a plain-text box. A new value appears only at the next poll,
 * because nothing is read back here.
 */
#include "app/cardwindow/details/OutputCardDetailsWidget.h"

#include "app/cardwindow/iopoint/IoPointWidget.h"
#include "app/widgets/ValueFromUserDlg.h"
#include "card/CardSnapshot.h"
#include "card/KorvanelCommsCommon.h"
#include "card/KorvanelIoDirection.h"

#include <QMessageBox>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <limits>
#include <utility>

namespace {

// Plain text, so an exception message holding markup-like characters is shown exactly as written.
void ShowBox(QMessageBox::Icon icon, const QString& text, QWidget* parent)
{
    QMessageBox box(icon, QString(), text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// The delay a label shows ("30 seconds"); 0 for anything else.
unsigned ShownDelay(const QLabel* label)
{
    // For "30 seconds" the text before the first space is "30", which gives 30. With no space,
    // indexOf gives -1 and left(-1) keeps the whole text. A text that is not a number gives 0.
    const QString text = label->text();
    return text.left(text.indexOf(QLatin1Char(' '))).toUInt();
}

QString DelayText(unsigned seconds)
{
    return QString::number(seconds) + QStringLiteral(" seconds");
}

// Asks for a delay of the watchdog and writes it; the new delay shows at the next poll.
template <typename Setter>
void EditDelay(QWidget* parent, ModbusMasterDatalink* modbus, const QLabel* label, const QString& prompt, Setter set)
{
    // The dialog starts from the delay the field shows now.
    unsigned value = ShownDelay(label);
    if (!ValueFromUserDlg::GetUInt(prompt, value, parent))
        return;
    // The delay is written as an unsigned short, so 70000 is refused here rather than cut down to
    // 4464.
    if (value > std::numeric_limits<unsigned short>::max()) {
        ShowBox(QMessageBox::Information, QStringLiteral("Invalid value."), parent);
        return;
    }
    // The comms object lives only for this one write. Any std::exception, whether from building it
    // or from the write, ends up as a warning box.
    try {
        KorvanelCommsCommon comms(modbus);
        set(comms, static_cast<unsigned short>(value)).get();
    } catch (const std::exception& e) {
        ShowBox(QMessageBox::Warning, QStringLiteral("Failed to change delay: ") + QString::fromLatin1(e.what()),
                parent);
    }
}

void SetBackground(QWidget* widget, const QColor& colour)
{
    // The brush is set for every colour group, so the colour stays the same when the window is
    // inactive or disabled.
    QPalette palette = widget->palette();
    palette.setBrush(QPalette::All, widget->backgroundRole(), QBrush(colour));
    widget->setPalette(palette);
}

} // namespace

OutputCardDetailsWidget::OutputCardDetailsWidget(ModbusMasterDatalink* modbus, int cardType, QWidget* parent)
    : CardDetailsBaseWidget(cardType, parent), m_modbus(modbus)
{
    ui.setupUi(this);
    // Without auto-fill, Qt would not paint the white Window brush behind the container.
    ui.nonItemsContainer->setAutoFillBackground(true);
    SetBackground(ui.nonItemsContainer, Qt::white);
    // Auto-fill lets the red or white set on each update show behind the state text.
    ui.watchdogStateLabel->setAutoFillBackground(true);
    // Each field as wide as the longest text it shows, so that no delay or state is cut and the
    // row keeps its width from poll to poll.
    const QString longestDelay = DelayText(std::numeric_limits<unsigned short>::max());
    // "TRIGGERED" is the longest of the three state texts. Both delay fields are sized for "65535
    // seconds", the largest delay that can be written.
    const std::pair<WholeTextLabel*, QString> fields[] = {{ui.watchdogStateLabel, QStringLiteral("TRIGGERED")},
                                                          {ui.watchdogDelayUntilBusOff, longestDelay},
                                                          {ui.watchdogDelayUntilRemainingOff, longestDelay}};
    for (const auto& [field, widest] : fields)
        field->SetWidestText(widest);
}

OutputCardDetailsWidget::~OutputCardDetailsWidget() = default;

void OutputCardDetailsWidget::UpdateFromSnapshot(const CardSnapshot& snapshot)
{
    std::vector<IoPointWidget*> made;
    // Rows are built only while the list is empty, so a later snapshot with other counts keeps the
    // rows made from the first one.
    if (m_ioPointWidgets.empty()) {
        auto* layout = new QVBoxLayout(ui.itemsContainer);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(1);
        const auto addPoints = [&](Korvanel::IoDirection direction, unsigned count) {
            for (unsigned index = 0; index < count; ++index) {
                auto* point = new IoPointWidget(m_modbus, direction, index, ui.itemsContainer);
                layout->addWidget(point);
                m_ioPointWidgets.push_back(point);
                made.push_back(point);
            }
        };
        // Inputs come first, then outputs, each numbered from index 0.
        addPoints(Korvanel::Input, snapshot.numInputs);
        addPoints(Korvanel::Output, snapshot.numOutputs);
    }

    // Built from white each time, so a label that showed TRIGGERED turns white again.
    QPalette statePalette = ui.watchdogStateLabel->palette();
    QColor stateColour = Qt::white;
    // A bus-off delay of 0 reads "Disabled" even when the triggered flag is set, because that
    // branch is checked first.
    if (snapshot.watchdogDelayUntilBusOff == 0) {
        ui.watchdogStateLabel->setText(QStringLiteral("Disabled"));
    } else if (snapshot.watchdogTriggered) {
        ui.watchdogStateLabel->setText(QStringLiteral("TRIGGERED"));
        stateColour = Qt::red;
    } else {
        ui.watchdogStateLabel->setText(QStringLiteral("Healthy"));
    }
    statePalette.setColor(QPalette::All, ui.watchdogStateLabel->backgroundRole(), stateColour);
    ui.watchdogStateLabel->setPalette(statePalette);

    ui.watchdogDelayUntilBusOff->setText(DelayText(snapshot.watchdogDelayUntilBusOff));
    ui.watchdogDelayUntilRemainingOff->setText(DelayText(snapshot.watchdogDelayUntilRemainingOff));

    // Every true entry is counted across the whole vector.
    const auto overridden = std::count(snapshot.overrideActive.begin(), snapshot.overrideActive.end(), true);
    ui.numOverridenLabel->setText(QString::number(overridden));
    // The button is enabled only while at least one override is active.
    ui.clearAllOverridesButton->setEnabled(overridden > 0);

    for (IUpdateableFromSnapshot* point : m_ioPointWidgets)
        point->UpdateFromSnapshot(snapshot);
    // Shown now rather than once back in the event loop, so that the window is sized to the rows
    // before it is first painted.
    IoPointWidget::ShowNewRows(made);
}

void OutputCardDetailsWidget::on_watchdogDelayUntilBusOff_Clicked()
{
    EditDelay(
        this, m_modbus, ui.watchdogDelayUntilBusOff, QStringLiteral("Enter delay until bus-off (0 to disable):"),
        [](KorvanelCommsCommon& comms, unsigned short seconds) { return comms.SetWatchdogDelayUntilBusOff(seconds); });
}

void OutputCardDetailsWidget::on_watchdogDelayUntilRemainingOff_Clicked()
{
    EditDelay(this, m_modbus, ui.watchdogDelayUntilRemainingOff,
              QStringLiteral("Enter extra delay after which all outputs are turned off:"),
              [](KorvanelCommsCommon& comms, unsigned short seconds) {
                  return comms.SetWatchdogDelayUntilRemainingOff(seconds);
              });
}

void OutputCardDetailsWidget::on_clearAllOverridesButton_clicked(bool)
{
    // The overrides are cleared in index order. The first write that fails ends the loop, and the
    // outputs already cleared stay cleared.
    try {
        KorvanelCommsCommon comms(m_modbus);
        // The count is asked before every write; after the first the command layer answers
        // from its cached card type.
        for (unsigned index = 0; index < comms.GetNumOutputs().get(); ++index)
            comms.SetOverrideActive(index, false).get();
    } catch (const std::exception& e) {
        ShowBox(QMessageBox::Warning, QStringLiteral("Failed to change overrides: ") + QString::fromLatin1(e.what()),
                this);
    }
}
