/*
 * Shows one input or output point as a row of a card's details and lets the user edit its fields
 * on the card. The first snapshot fills the fixed fields: name, label, part number, limits,
 * scaling, offset, calibration date and note. Every snapshot then refreshes the value, the
 * override and an input's long-term statistics. A click on a field asks for a new value and writes
 * it through a KorvanelCommsCommon made for that edit, reading the result back where it can.
 * ChangedByTheUser is then emitted whether or not the write succeeded. The widths of the caption
 * and name columns are measured once per font.
 */
#include "app/cardwindow/iopoint/IoPointWidget.h"

#include "app/cardwindow/iopoint/IoPointMasterReference.h"
#include "app/cardwindow/iopoint/IoPointRawCode.h"
#include "app/cardwindow/iopoint/IoPointTexts.h"
#include "app/core/HiddenKeySequences.h"
#include "app/core/KeyStateTracker.h"
#include "app/widgets/AskYesNo.h"
#include "app/widgets/ValueFromUserDlg.h"
#include "card/CardSnapshot.h"
#include "card/KorvanelCardType.h"
#include "card/KorvanelCommsCommon.h"
#include "card/KorvanelFirmware.h"
#include "card/KorvanelRegisterMap.h"
#include "card/ScalingProfileFit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPalette>
#include <algorithm>
#include <exception>
#include <initializer_list>
#include <limits>
#include <stdexcept>
#include <vector>

using IoPointTexts::FromCardText;
using IoPointTexts::ToCardText;

namespace {

// Rows with an even index, starting at index 0, get the tinted colour; odd rows are white.
const QColor EvenRowColour(204, 204, 255);
const QColor OddRowColour(Qt::white);
const QColor ReferenceTextColour(128, 0, 0);
const QColor OverrideActiveColour(153, 217, 234);

// UpdateFromSnapshot treats a name label that still reads "?" as a row no snapshot has filled yet.
const QString NotShownYet = QStringLiteral("?");
// The label's text also records the override state: any text other than "Off" counts as active.
const QString OverrideOffText = QStringLiteral("Off");
const QString OverrideOnText = QStringLiteral("ACTIVE");
const QString UnknownProfileName = QStringLiteral("?");

// Long-term statistics are shown on digital inputs only from this firmware level up.
constexpr unsigned LongTermStatsFirmwareLevel = 6;

bool RawViewKeysHeld()
{
    // The keys are read when a snapshot arrives, so the raw view lasts only while both keys are
    // held during polls.
    const IKeyState& keys = CurrentKeyState();
    return keys.IsKeyDown(Qt::Key_Shift) && keys.IsKeyDown(HiddenKeySequences::RawViewLetter);
}

void SetSolidBrush(QWidget* widget, QPalette::ColorRole role, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setBrush(QPalette::All, role, QBrush(colour));
    widget->setPalette(palette);
}

// Element `index` of a vector the card sent back; a short reply ends the edit as a failure.
template <typename T>
T ReadBackElement(const std::vector<T>& values, unsigned index)
{
    // The runtime_error is caught by RunCardEdit and shown with the edit's failure prefix.
    if (index >= values.size())
        throw std::runtime_error("Card returned " + std::to_string(values.size()) + " values, none for this IO point");
    return values[index];
}

QDate ToQDate(const Korvanel::Date& date)
{
    // An impossible day, month or year gives an invalid QDate, which FormatCalibrationDate shows
    // as empty.
    return QDate(date.year, date.month, date.day);
}

bool IsSetDate(const Korvanel::Date& date)
{
    // An all-zero date leaves the calibration date widget hidden.
    return date.day != 0 || date.month != 0 || date.year != 0;
}

// Profile names become radio-button texts, where a lone "&" would mark a shortcut.
std::string EscapeMnemonics(const std::string& name)
{
    // For example, "A&B" becomes "A&&B", which the radio button shows as "A&B" with no shortcut.
    std::string escaped;
    for (char c : name) {
        escaped += c;
        if (c == '&')
            escaped += '&';
    }
    return escaped;
}

} // namespace

IoPointWidget::IoPointWidget(ModbusMasterDatalink* modbus, int direction, unsigned index, QWidget* parent)
    : QWidget(parent),
      m_modbus(modbus),
      m_direction(static_cast<Korvanel::IoDirection>(direction)),
      m_ioIndex(index),
      m_rowColour(OddRowColour),
      m_calibrationDate(2000, 1, 1)
{
    // The optional widgets are hidden below. The first snapshot or the show-all link shows them
    // later, and m_calibrationDate is the dialog's start value until a date is read.
    ui.setupUi(this);

    setAutoFillBackground(true);
    if (index % 2 == 0)
        m_rowColour = EvenRowColour;
    // The solid brush, together with auto-fill, paints the whole row in its colour.
    SetSolidBrush(this, QPalette::Window, m_rowColour);

    // All three reference labels share one dark-red text palette.
    QPalette referencePalette = ui.valueRefLabel->palette();
    referencePalette.setBrush(QPalette::All, QPalette::WindowText, QBrush(ReferenceTextColour));
    ui.valueRefLabel->setPalette(referencePalette);
    ui.lowerLimitRefLabel->setPalette(referencePalette);
    ui.upperLimitRefLabel->setPalette(referencePalette);

    // Auto-fill lets the override colour paint behind "ACTIVE".
    ui.overrideActiveLabel->setAutoFillBackground(true);
    ui.overrideActiveLabel->setText(OverrideOffText);

    ui.additionalOffsetWidget->hide();
    ui.partNumberWidget->hide();
    ui.calibrationDateWidget->hide();
    ui.longTermStatsWidget->hide();
    ui.notesWidget->hide();
}

IoPointWidget::~IoPointWidget() = default;

bool IoPointWidget::event(QEvent* event)
{
    // The base class runs first, so after a FontChange the new font is in place before the columns
    // are measured.
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::FontChange)
        m_fitted = false;
    // Measured once the row has the font it is shown in.
    if ((event->type() == QEvent::Polish || event->type() == QEvent::FontChange) && !m_fitted)
        FitFixedColumns(MeasureFixedColumns());
    return handled;
}

void IoPointWidget::ShowNewRows(const std::vector<IoPointWidget*>& rows)
{
    // With no rows there is no first row to measure, so nothing is shown.
    if (rows.empty())
        return;
    IoPointWidget* first = rows.front();
    // Polishing sends Polish, which measures and fits the first row. Later rows with the same font
    // take its widths and are marked fitted, so their own Polish skips measuring. A row with
    // another font measures itself when it is polished.
    first->ensurePolished(); // fitted to its font
    for (IoPointWidget* row : rows) {
        if (row != first && row->font() == first->font())
            row->FitFixedColumns(first->m_fixedColumns);
    }
    for (IoPointWidget* row : rows)
        row->show();
}

std::array<QLabel*, 10> IoPointWidget::Captions() const
{
    // The ten captions of the form, kept in one column by a shared minimum width.
    return {ui.label,    ui.label_2,  ui.label_3,  ui.label_6,  ui.label_7,
            ui.label_10, ui.label_11, ui.label_12, ui.label_14, ui.label_15};
}

IoPointWidget::FixedColumns IoPointWidget::MeasureFixedColumns() const
{
    FixedColumns columns;
    // The captions line up in one column, as wide as the widest caption, never narrower than the
    // form has them.
    for (const QLabel* caption : Captions())
        columns.captions = std::max({columns.captions, caption->minimumWidth(), caption->sizeHint().width()});
    // The name keeps its fixed width unless its longest text ("Output" over the number) needs more.
    const QLabel* name = ui.ioPointNameLabel;
    const int textWidth = name->fontMetrics().size(0, QStringLiteral("Output\n00")).width();
    const QMargins frame = name->contentsMargins();
    // The label's margin counts on both sides, like its contents margins, so the text is not
    // clipped.
    columns.name = std::max(name->minimumWidth(), textWidth + 2 * name->margin() + frame.left() + frame.right());
    return columns;
}

void IoPointWidget::FitFixedColumns(const FixedColumns& columns)
{
    // The widths are kept so that ShowNewRows can hand them on to the rows that follow.
    m_fitted = true;
    m_fixedColumns = columns;
    for (QLabel* caption : Captions())
        caption->setMinimumWidth(columns.captions);
    ui.ioPointNameLabel->setFixedWidth(columns.name);
}

template <typename T>
const T& IoPointWidget::SelectByDirection(const IoVectorPair<T>& pair, Korvanel::IoDirection direction,
                                          unsigned index) const
{
    // Any direction other than Input or Output throws. So does an index past the end of the
    // snapshot's vector, rather than reading out of range.
    if (direction != Korvanel::Input && direction != Korvanel::Output)
        throw std::runtime_error("Invalid IO direction");
    const std::vector<T>& values = direction == Korvanel::Input ? pair.inputs : pair.outputs;
    if (index >= values.size())
        throw std::out_of_range("IO point " + std::to_string(index) + " is not in the card snapshot");
    return values[index];
}

void IoPointWidget::UpdateFromSnapshot(const CardSnapshot& snapshot)
{
    // Read before UpdateStaticFields replaces the "?" in the name.
    const bool first = ui.ioPointNameLabel->text() == NotShownYet;
    if (first)
        UpdateStaticFields(snapshot);
    UpdateDynamicFields(snapshot);
    // Shown once its statistics have their texts: a widget shown is laid out at once, even in a row
    // not shown yet.
    if (first && m_direction == Korvanel::Input && m_scalingProfileId == KorvanelRegisters::DigitalProfileId &&
        snapshot.firmwareVersion >= LongTermStatsFirmwareLevel)
        ui.longTermStatsWidget->show();
}

void IoPointWidget::UpdateStaticFields(const CardSnapshot& snapshot)
{
    // Checked before anything is shown, so a bad direction leaves the widget untouched.
    const std::string& label = SelectByDirection(snapshot.labels, m_direction, m_ioIndex);
    const bool input = m_direction == Korvanel::Input;
    if (input) {
        // An input's value is the card's to measure, not the user's to set.
        disconnect(ui.valueLabel, &ClickableLabel::Clicked, nullptr, nullptr);
        ui.overrideItemsWidget->hide();
    }
    const QString nameFormat = input ? QStringLiteral("Input\n%1") : QStringLiteral("Output\n%1");
    // The index is shown counted from 1: index 0 becomes "Input\n1" or "Output\n1".
    ui.ioPointNameLabel->setText(nameFormat.arg(m_ioIndex + 1));
    ui.labelLabel->setText(FromCardText(label));

    const std::string& partNumber = SelectByDirection(snapshot.partNumbers, m_direction, m_ioIndex);
    if (!partNumber.empty()) {
        ui.partNumLabel->setText(FromCardText(partNumber));
        ui.partNumberWidget->show();
    }

    // Only the low 8 bits are used; for example 0x1203 gives reference number 3.
    m_masterRefNumber = snapshot.reg909 & 0xFFu;
    // The limits have their texts before the scaling shows them: a shown limits widget is laid out
    // at once, even in a row not shown yet, and would be measured again for the new texts.
    ui.lowerLimitLabel->setText(QString::number(SelectByDirection(snapshot.lowerLimits, m_direction, m_ioIndex)));
    ui.upperLimitLabel->setText(QString::number(SelectByDirection(snapshot.upperLimits, m_direction, m_ioIndex)));
    ui.lowerLimitRefLabel->setText(
        IoPointMasterReference::ForLowerLimit(m_masterRefNumber, m_direction, m_ioIndex, snapshot.cardType));
    ui.upperLimitRefLabel->setText(
        IoPointMasterReference::ForUpperLimit(m_masterRefNumber, m_direction, m_ioIndex, snapshot.cardType));
    // Rebuilt first, so the profile id set next is looked up in this card's applicable profiles.
    RebuildScalingProfiles(snapshot);
    m_scalingProfileId = SelectByDirection(snapshot.profileIds, m_direction, m_ioIndex);
    UpdateScalingDisplay();

    const float offset = SelectByDirection(snapshot.offsets, m_direction, m_ioIndex);
    // A zero offset leaves the offset widget hidden until the show-all link is used.
    if (offset != 0.0f) {
        SetOffsetLabel(offset);
        ui.additionalOffsetWidget->show();
    }

    const Korvanel::Date& date = SelectByDirection(snapshot.calibrationDates, m_direction, m_ioIndex);
    if (IsSetDate(date)) {
        ShowCalibrationDate(date);
        ui.calibrationDateWidget->show();
    }

    const std::string& note = SelectByDirection(snapshot.ioNotes, m_direction, m_ioIndex);
    if (!note.empty()) {
        ui.ioNotesLabel->setText(FromCardText(note));
        ui.notesWidget->show();
    }

    // Firmware without point extras hides the show-all link. Otherwise notes count as supported
    // only for card types that keep them.
    if (!KorvanelFirmware::HasPointExtras(snapshot.firmwareVersion))
        ui.showAllItemsLink->hide();
    else if (Korvanel::CardTypeKeepsIoNotes(snapshot.cardType))
        m_notesSupported = true;
}

void IoPointWidget::UpdateDynamicFields(const CardSnapshot& snapshot)
{
    // The unit comes from the current profile's name, so a "?" profile gives no unit and the value
    // text ends in a space.
    const QString unit = UnitAbbreviation();
    const std::vector<std::uint16_t>& rawValues =
        m_direction == Korvanel::Input ? snapshot.rawValues.inputs : snapshot.rawValues.outputs;
    // Cards below firmware level 3 send no raw values: the scaled value stays shown.
    if (RawViewKeysHeld() && m_ioIndex < rawValues.size())
        ui.valueLabel->setText(QStringLiteral("%1 raw").arg(rawValues[m_ioIndex]));
    else
        ui.valueLabel->setText(
            IoPointTexts::ValueWithUnit(SelectByDirection(snapshot.values, m_direction, m_ioIndex), unit));

    // The override vectors are indexed by the point index alone, for inputs as well as outputs.
    if (m_ioIndex >= snapshot.overrideValues.size() || m_ioIndex >= snapshot.overrideActive.size())
        throw std::out_of_range("IO point " + std::to_string(m_ioIndex) + " has no override in the card snapshot");
    ui.overrideValueLabel->setText(IoPointTexts::ValueWithUnit(snapshot.overrideValues[m_ioIndex], unit));
    UpdateOverrideState(snapshot.overrideActive[m_ioIndex]);

    // Only inputs have long-term statistics; a short vector throws instead of being read past its
    // end.
    if (m_direction == Korvanel::Input) {
        if (m_ioIndex >= snapshot.longTermLowTimes.size() || m_ioIndex >= snapshot.longTermHighTimes.size() ||
            m_ioIndex >= snapshot.longTermPulseCounts.size())
            throw std::out_of_range("IO point " + std::to_string(m_ioIndex) +
                                    " has no long-term statistics in the card snapshot");
        ui.longTermLowTimeLabel->setText(FormatDuration(snapshot.longTermLowTimes[m_ioIndex]));
        ui.longTermHighTimeLabel->setText(FormatDuration(snapshot.longTermHighTimes[m_ioIndex]));
        ui.longTermPulseCountLabel->setText(QString::number(snapshot.longTermPulseCounts[m_ioIndex]));
    }
}

void IoPointWidget::UpdateOverrideState(bool active)
{
    // Nothing changes while the shown state already matches, so the palette is not set again on
    // every poll.
    const bool shownActive = ui.overrideActiveLabel->text() != OverrideOffText;
    if (shownActive == active)
        return;
    ui.overrideActiveLabel->setText(active ? OverrideOnText : OverrideOffText);
    // When off, the row colour comes back so the label blends into its row.
    SetSolidBrush(ui.overrideActiveLabel, ui.overrideActiveLabel->backgroundRole(),
                  active ? OverrideActiveColour : m_rowColour);
}

void IoPointWidget::RebuildScalingProfiles(const CardSnapshot& snapshot)
{
    // Cleared first; when the snapshot holds no profiles the map stays empty and the scaling reads
    // "?".
    m_scalingProfiles.clear();
    if (!snapshot.scalingProfiles)
        return;
    for (const auto& [id, profile] : *snapshot.scalingProfiles) {
        // Only profiles that apply to this card type, direction and index are kept for this point.
        if (IsScalingProfileApplicable(snapshot.cardType, m_direction, m_ioIndex, profile.name))
            m_scalingProfiles[id] = profile;
    }
}

QString IoPointWidget::GetScalingProfileName() const
{
    // The id is cast to int to match the map's key.
    const auto found = m_scalingProfiles.find(static_cast<int>(m_scalingProfileId));
    return found == m_scalingProfiles.end() ? UnknownProfileName : FromCardText(found->second.name);
}

QString IoPointWidget::UnitAbbreviation() const
{
    return IoPointTexts::UnitAbbreviation(GetScalingProfileName());
}

QString IoPointWidget::BuildMasterReference() const
{
    return IoPointMasterReference::ForValue(m_masterRefNumber, m_direction, m_ioIndex, m_scalingProfileId,
                                            m_scalingProfiles);
}

void IoPointWidget::UpdateScalingDisplay()
{
    const QString name = GetScalingProfileName();
    ui.scalingLabel->setText(name);
    const QString reference = BuildMasterReference();
    ui.valueRefLabel->setText(reference);
    ui.valueRefLabel->setToolTip(reference.isEmpty() ? QString() : IoPointMasterReference::Tooltip(reference));
    // The limits are shown only when the profile name contains "upper" in lower case.
    ui.limitsWidget->setVisible(name.contains(QLatin1String("upper"), Qt::CaseSensitive));
}

void IoPointWidget::SetOffsetLabel(double offset)
{
    // A zero offset shows as an empty field rather than "0.00 <unit>".
    ui.offsetLabel->setText(offset == 0.0 ? QString() : IoPointTexts::ValueWithUnit(offset, UnitAbbreviation()));
}

QString IoPointWidget::FormatDuration(unsigned seconds)
{
    return IoPointTexts::FormatDuration(seconds);
}

void IoPointWidget::ShowCalibrationDate(const Korvanel::Date& date)
{
    m_calibrationDate = ToQDate(date);
    ui.calibDateLabel->setText(IoPointTexts::FormatCalibrationDate(m_calibrationDate));
}

void IoPointWidget::on_warningLabel_linkActivated(QString)
{
    ShowInformation(QStringLiteral("Warning - Adjusting the Upper and Lower limits will change the values read by the "
                                   "master controller.\r\n\r\nThe master controller may overwrite these values back to "
                                   "the ones stored within it."));
}

void IoPointWidget::on_showAllItemsLink_linkActivated(QString)
{
    // The offset is shown only for inputs and the notes only where they are supported; the link
    // hides itself afterwards.
    ui.partNumberWidget->show();
    ui.calibrationDateWidget->show();
    if (m_notesSupported)
        ui.notesWidget->show();
    if (m_direction == Korvanel::Input)
        ui.additionalOffsetWidget->show();
    ui.showAllItemsLink->hide();
    emit ChangedByTheUser();
}

// Edits

void IoPointWidget::RunCardEdit(const QString& failurePrefix, const std::function<void(KorvanelCommsCommon&)>& edit)
{
    // A new comms object is made for each edit. Any std::exception from the edit, including a
    // short read-back, is shown as plain text with the prefix.
    try {
        KorvanelCommsCommon comms(m_modbus);
        edit(comms);
    } catch (const std::exception& e) {
        QMessageBox box(QMessageBox::Warning, QString(), failurePrefix + QString::fromLatin1(e.what()), QMessageBox::Ok,
                        this);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }
    // Emitted after both success and failure.
    emit ChangedByTheUser();
}

void IoPointWidget::ShowInformation(const QString& text)
{
    QMessageBox box(QMessageBox::Information, QString(), text, QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void IoPointWidget::on_labelLabel_Clicked()
{
    QString text = ui.labelLabel->text();
    if (!ValueFromUserDlg::GetString(QStringLiteral("Enter new label:"), text, this))
        return;
    // The label is read back from the card, so the field shows what the card stored rather than
    // what was typed.
    RunCardEdit(QStringLiteral("Failed to change label: "), [&](KorvanelCommsCommon& comms) {
        comms.SetIoLabel(m_direction, m_ioIndex, ToCardText(text)).get();
        ui.labelLabel->setText(FromCardText(comms.GetIoLabel(m_direction, m_ioIndex).get()));
    });
}

void IoPointWidget::on_partNumLabel_Clicked()
{
    QString text = ui.partNumLabel->text();
    if (!ValueFromUserDlg::GetString(QStringLiteral("Enter new part-number:"), text, this))
        return;
    // The part number is read back from the card in the same way as the label.
    RunCardEdit(QStringLiteral("Failed to change label: "), [&](KorvanelCommsCommon& comms) {
        comms.SetIoPartNumber(m_direction, m_ioIndex, ToCardText(text)).get();
        ui.partNumLabel->setText(FromCardText(comms.GetIoPartNumber(m_direction, m_ioIndex).get()));
    });
}

void IoPointWidget::on_scalingLabel_Clicked()
{
    std::vector<std::string> choices;
    std::vector<unsigned> ids;
    // Stays at -1 when the current id is not among the profiles, so no choice starts selected.
    int index = -1;
    for (const auto& [id, profile] : m_scalingProfiles) {
        if (static_cast<unsigned>(id) == m_scalingProfileId)
            index = static_cast<int>(choices.size());
        // choices and ids are filled in the same order, so the chosen index picks its id in ids.
        choices.push_back(EscapeMnemonics(profile.name));
        ids.push_back(static_cast<unsigned>(id));
    }
    if (!ValueFromUserDlg::GetChoice(QStringLiteral("Choose a Scaling Profile:"), choices, index, this))
        return;
    // A result outside the list, such as -1 when nothing was picked, writes nothing.
    if (index < 0 || static_cast<std::size_t>(index) >= ids.size())
        return;
    const unsigned chosenId = ids[static_cast<std::size_t>(index)];
    RunCardEdit(QStringLiteral("Failed to change scaling: "), [&](KorvanelCommsCommon& comms) {
        comms.SetIoProfileId(m_direction, m_ioIndex, chosenId).get();
        // The id, then the offset, are read back after the write; the offset is shown in the new
        // profile's unit.
        m_scalingProfileId = ReadBackElement(comms.GetIoProfileIds(m_direction).get(), m_ioIndex);
        UpdateScalingDisplay();
        SetOffsetLabel(ReadBackElement(comms.GetIoOffsets(m_direction).get(), m_ioIndex));
        // On firmware with point extras, long-term statistics follow the new profile: they are
        // shown only for a digital input.
        if (KorvanelFirmware::HasPointExtras(comms.GetFirmwareVersion().get()))
            ui.longTermStatsWidget->setVisible(m_direction == Korvanel::Input &&
                                               m_scalingProfileId == KorvanelRegisters::DigitalProfileId);
    });
}

void IoPointWidget::on_valueLabel_Clicked()
{
    // The dialog starts from the number the field shows, such as 12.5 from "12.50 V" or 123 from
    // "123 raw".
    float value = IoPointTexts::FirstWordAsFloat(ui.valueLabel->text());
    if (!ValueFromUserDlg::GetFloat(QStringLiteral("Enter new value:"), value, this))
        return;
    // Shift on the confirming click writes the converter code instead of the scaled value.
    if (QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier)) {
        // A value that cannot be truncated to a whole number (infinite, NaN, or 2^31 or more in
        // magnitude) is refused before any comms object is made.
        const std::optional<std::uint16_t> code = RawOutputCodeFor(value);
        if (!code) {
            ShowInformation(QStringLiteral("Invalid value."));
            return;
        }
        RunCardEdit(QStringLiteral("Failed to change value: "),
                    [&](KorvanelCommsCommon& comms) { comms.SetRawOutputValue(m_ioIndex, *code).get(); });
        return;
    }
    // Nothing is read back here; the new value shows at the next poll.
    RunCardEdit(QStringLiteral("Failed to change value: "),
                [&](KorvanelCommsCommon& comms) { comms.SetIoValue(m_ioIndex, value).get(); });
}

void IoPointWidget::on_offsetLabel_Clicked()
{
    float offset = IoPointTexts::FirstWordAsFloat(ui.offsetLabel->text());
    if (!ValueFromUserDlg::GetFloat(QStringLiteral("Enter new offset:"), offset, this))
        return;
    RunCardEdit(QStringLiteral("Failed to change value: "), [&](KorvanelCommsCommon& comms) {
        comms.SetIoOffset(m_direction, m_ioIndex, offset).get();
        SetOffsetLabel(ReadBackElement(comms.GetIoOffsets(m_direction).get(), m_ioIndex));
    });
}

void IoPointWidget::EditLimit(const QString& prompt, ClickableLabel* field, bool lower)
{
    // A field that does not hold a whole decimal number starts the dialog at 0.
    int limit = IoPointTexts::WholeTextAsInt(field->text());
    if (!ValueFromUserDlg::GetInt(prompt, limit, this))
        return;
    // Limits are written as short, so 40000 is refused rather than wrapped round to a negative
    // number.
    if (limit < std::numeric_limits<short>::min() || limit > std::numeric_limits<short>::max()) {
        ShowInformation(QStringLiteral("Value must be in the range -32768 to 32767."));
        return;
    }
    RunCardEdit(QStringLiteral("Failed to change limit: "), [&](KorvanelCommsCommon& comms) {
        const auto limit16 = static_cast<short>(limit);
        std::vector<short> limits;
        if (lower) {
            comms.SetLowerLimit(m_direction, m_ioIndex, limit16).get();
            limits = comms.GetLowerLimits(m_direction).get();
        } else {
            comms.SetUpperLimit(m_direction, m_ioIndex, limit16).get();
            limits = comms.GetUpperLimits(m_direction).get();
        }
        // The written limit is re-read from the card's whole list for this direction.
        field->setText(QString::number(ReadBackElement(limits, m_ioIndex)));
    });
}

void IoPointWidget::on_lowerLimitLabel_Clicked()
{
    EditLimit(QStringLiteral("Enter new lower limit:"), ui.lowerLimitLabel, true);
}

void IoPointWidget::on_upperLimitLabel_Clicked()
{
    EditLimit(QStringLiteral("Enter new upper limit:"), ui.upperLimitLabel, false);
}

void IoPointWidget::on_overrideValueLabel_Clicked()
{
    float value = IoPointTexts::FirstWordAsFloat(ui.overrideValueLabel->text());
    if (!ValueFromUserDlg::GetFloat(QStringLiteral("Enter new override value:"), value, this))
        return;
    RunCardEdit(QStringLiteral("Failed to change override value: "),
                [&](KorvanelCommsCommon& comms) { comms.SetOverrideValue(m_ioIndex, value).get(); });
}

void IoPointWidget::on_overrideActiveLabel_Clicked()
{
    // A click turns the override on when the label reads "Off" and off otherwise; the label
    // updates at the next poll.
    const bool turnOn = ui.overrideActiveLabel->text() == OverrideOffText;
    RunCardEdit(QStringLiteral("Failed to change override state: "),
                [&](KorvanelCommsCommon& comms) { comms.SetOverrideActive(m_ioIndex, turnOn).get(); });
}

void IoPointWidget::on_calibDateLabel_Clicked()
{
    // The chosen date stays the next start value even when writing it fails.
    if (!ValueFromUserDlg::GetDate(QStringLiteral("Set new calibration date:"), m_calibrationDate, this))
        return;
    Korvanel::Date date;
    // The day, month and year are narrowed to the card's field sizes.
    date.day = static_cast<std::uint8_t>(m_calibrationDate.day());
    date.month = static_cast<std::uint8_t>(m_calibrationDate.month());
    date.year = static_cast<std::uint16_t>(m_calibrationDate.year());
    RunCardEdit(QStringLiteral("Failed to change label: "), [&](KorvanelCommsCommon& comms) {
        comms.SetCalibrationDate(m_direction, m_ioIndex, date).get();
        // The date is read back from the card, which updates both the field and the dialog's next
        // start value.
        ShowCalibrationDate(comms.GetCalibrationDate(m_direction, m_ioIndex).get());
    });
}

void IoPointWidget::on_longTermResetButton_clicked()
{
    // Nothing is reset unless the user answers yes.
    if (!AskYesNo(QStringLiteral("Reset the three long term stats?"), this))
        return;
    RunCardEdit(QStringLiteral("Failed to reset stats: "),
                [&](KorvanelCommsCommon& comms) { comms.ResetLongTermStats(m_ioIndex).get(); });
}

void IoPointWidget::on_ioNotesLabel_Clicked()
{
    QString text = ui.ioNotesLabel->text();
    if (!ValueFromUserDlg::GetMultiLineText(QStringLiteral("Update notes:"), text, this))
        return;
    RunCardEdit(QStringLiteral("Failed to change note: "), [&](KorvanelCommsCommon& comms) {
        // Written as Latin-1; characters outside it become "?" before the note is read back and
        // shown.
        comms.SetIoNote(m_direction, m_ioIndex, ToCardText(text)).get();
        ui.ioNotesLabel->setText(FromCardText(comms.GetIoNote(m_direction, m_ioIndex).get()));
    });
}
