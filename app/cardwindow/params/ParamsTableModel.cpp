/*
 * A table model over the card's parameter definitions, one row each, whose value texts come from
 * the accessor in one batch read. A single-shot timer is re-armed only after a reply is handled
 * and only while the model is active, so a slow card stretches the refresh interval instead of
 * queueing reads. Each reply is compared with the previous texts, so that dataChanged names only
 * the cells that changed. An edit writes one value and waits for the card on the GUI thread. A
 * read failure shows its message box once for each distinct text.
 */
#include "app/cardwindow/params/ParamsTableModel.h"

#include "card/CardParamsAccessor.h"
#include "comms/modbus/ModbusError.h"
#include "comms/qt/CallSlotWithFuture.h"

#include <QMessageBox>
#include <exception>

namespace {

QString FromLatin1(const std::string& text)
{
    // The length is passed explicitly, so the copy follows the string's size rather than stopping
    // at a terminator.
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// The texts carry the card's own parameter names, which are never markup.
void ShowPlainBox(QMessageBox::Icon icon, const QString& text)
{
    // Without a parent the box is application-modal, and exec() blocks the caller until OK is
    // pressed.
    QMessageBox box(icon, QString(), text, QMessageBox::Ok, nullptr);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace

ParamsTableModel::ParamsTableModel(CardParamsAccessor* accessor, QObject* parent)
    : QAbstractTableModel(parent), m_accessor(accessor), m_params(accessor->params)
{
    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setInterval(RefreshIntervalMs);
    connect(&m_refreshTimer, &QTimer::timeout, this, &ParamsTableModel::RefreshValues);
    // The first read starts at construction, before SetActive has ever been called.
    RefreshValues();
}

ParamsTableModel::~ParamsTableModel() = default;

void ParamsTableModel::SetActive(bool active)
{
    m_active = active;
    // Stopping first keeps a pending timeout from starting a second read beside the one started
    // here.
    m_refreshTimer.stop();
    if (active)
        RefreshValues();
}

void ParamsTableModel::RefreshValues()
{
    boost::future<std::vector<std::string>> values = m_accessor->GatherParamValues();
    ThenCallSlot<std::vector<std::string>>(m_futureThen, values, this, "HandleParamValuesGathered");
}

void ParamsTableModel::HandleParamValuesGathered(FuturePtr<std::vector<std::string>>::type fut)
{
    try {
        std::vector<std::string> oldTexts;
        // If get() throws, m_valueTexts stays empty and the old texts are dropped. The next
        // success then differs in size, and the whole column is refreshed.
        oldTexts.swap(m_valueTexts);
        m_valueTexts = fut->get();
        NotifyChangedValues(oldTexts);
        m_timeoutSeen = false;
        m_shownFailure.clear();
    } catch (const Modbus::TimeoutError& e) {
        // One timeout in a row is forgiven: the line may just have been busy.
        if (m_timeoutSeen)
            ReportFailure(QStringLiteral("Unexpected timeouts occurring: ") + FromLatin1(e.what()));
        else
            m_shownFailure.clear();
        // Worked case: the first timeout only clears the remembered failure. A second timeout in a
        // row shows the box, and a third with the same text is suppressed by ReportFailure.
        m_timeoutSeen = true;
    } catch (const std::exception& e) {
        ReportFailure(QStringLiteral("Error while reading parameter values: ") + FromLatin1(e.what()));
    }
    // Re-armed on both success and failure; a hidden model lets the chain of reads stop here.
    if (m_active)
        m_refreshTimer.start();
}

void ParamsTableModel::ReportFailure(const QString& text)
{
    // A card that fails every read the same way would otherwise bring the box back at every
    // refresh, and the user could never reach the rest of the window.
    if (text == m_shownFailure)
        return;
    m_shownFailure = text;
    ShowPlainBox(QMessageBox::Critical, text);
}

void ParamsTableModel::NotifyChangedValues(const std::vector<std::string>& oldTexts)
{
    // On the first read, for example, 0 old texts against 12 new ones give one signal covering
    // rows 0 to 11.
    if (oldTexts.size() != m_valueTexts.size()) {
        if (!m_params.empty())
            emit dataChanged(index(0, ValueColumn), index(static_cast<int>(m_params.size()) - 1, ValueColumn));
        return;
    }
    // Bounded by both sizes, in case the card returns a different number of values than there are
    // definitions.
    for (std::size_t row = 0; row < m_valueTexts.size() && row < m_params.size(); ++row) {
        if (oldTexts[row] != m_valueTexts[row]) {
            const QModelIndex cell = index(static_cast<int>(row), ValueColumn);
            emit dataChanged(cell, cell);
        }
    }
}

int ParamsTableModel::rowCount(const QModelIndex&) const
{
    return static_cast<int>(m_params.size());
}

int ParamsTableModel::columnCount(const QModelIndex&) const
{
    return ColumnCount;
}

QVariant ParamsTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    const int row = index.row();
    const int column = index.column();
    if (role == Qt::TextAlignmentRole) {
        if (column == NameColumn)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
        if (column == ValueColumn)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
        return QVariant();
    }
    if ((role != Qt::DisplayRole && role != Qt::EditRole) || !IsParamRow(row))
        return QVariant();
    const CardParameter& param = m_params[row];
    if (column == NameColumn)
        return FromLatin1(param.name) + QLatin1Char(':');
    if (column != ValueColumn || !HasValue(row))
        return QVariant();
    const QString value = FromLatin1(m_valueTexts[row]);
    // The edit role gives the bare value, so the delegate's exact label match sees it without
    // padding or units.
    if (role == Qt::EditRole)
        return value;
    // For a value of 20 and units of mA, this shows "     20 mA".
    return QStringLiteral("     %1 %2").arg(value, FromLatin1(param.units));
}

bool ParamsTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const int row = index.row();
    if (!index.isValid() || role != Qt::EditRole || index.column() != ValueColumn || !IsParamRow(row) || !HasValue(row))
        return false;
    const std::string text = value.toString().toLatin1().toStdString();
    // An unchanged value is reported as accepted without any card traffic.
    if (text == m_valueTexts[row])
        return true;
    try {
        // get() blocks until the card answers. On success the cached text is updated at once
        // rather than waiting for the next refresh.
        m_accessor->SetParamValue(static_cast<unsigned int>(row), text).get();
        m_valueTexts[row] = text;
        emit dataChanged(index, index);
        return true;
    } catch (const std::exception& e) {
        ShowPlainBox(QMessageBox::Warning, QStringLiteral("Failed to write parameter value: ") + FromLatin1(e.what()));
        return false;
    }
}

QVariant ParamsTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Vertical)
        return QString();
    switch (section) {
    case 0:
        return QStringLiteral("Parameter");
    case 1:
        return QStringLiteral("Value");
    case 2:
        return QString();
    default:
        return QVariant();
    }
}

Qt::ItemFlags ParamsTableModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags result = Qt::ItemIsEnabled;
    const int row = index.row();
    // Only the value cells of parameters without the ReadOnly flag can be selected or edited;
    // every other cell is only enabled.
    if (index.isValid() && index.column() == ValueColumn && IsParamRow(row) &&
        (m_params[row].flags & CardParameter::ReadOnly) == 0)
        result |= Qt::ItemIsSelectable | Qt::ItemIsEditable;
    return result;
}
