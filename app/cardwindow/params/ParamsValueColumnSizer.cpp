/*
 * Sizes the value column to the widest of each row's shown text and, for enumerated parameters,
 * its drop-down editor. Editor widths depend only on the labels, so they are measured once in the
 * constructor. Row widths are cached per row and measured again on the model's dataChanged. Apply
 * sets the column to the largest cached width, never below SmallestWidth.
 */
#include "app/cardwindow/params/ParamsValueColumnSizer.h"

#include "app/cardwindow/params/CardParamViewDelegate.h"
#include "app/cardwindow/params/ParamsTableModel.h"
#include "app/cardwindow/params/ParamsTableView.h"

#include <QComboBox>
#include <algorithm>
#include <memory>

namespace {

// The drop-down editor's width in the font the view gives its editors.
int EditorWidth(const CardParameter& param, bool unmatched, const QWidget* viewport)
{
    // The editor has no parent and is deleted on return, so measuring it shows nothing on screen.
    std::unique_ptr<QComboBox> editor(CardParamViewDelegate::CreateLabelChooser(param, nullptr));
    // The text it shows for a value that is none of the labels counts only for such a value.
    if (!unmatched)
        editor->setPlaceholderText(QString());
    editor->setFont(viewport->font());
    return editor->sizeHint().width();
}

bool IsOneOfTheLabels(const CardParameter& param, const QString& text)
{
    return std::any_of(param.enumLabels.begin(), param.enumLabels.end(), [&text](const EnumLabel& label) {
        // The label's bytes are read as Latin-1 with their explicit size.
        return QString::fromLatin1(label.label.data(), static_cast<qsizetype>(label.label.size())) == text;
    });
}

} // namespace

ParamsValueColumnSizer::ParamsValueColumnSizer(ParamsTableView* view, ParamsTableModel* model)
    : QObject(model), m_view(view), m_model(model)
{
    const CardParamsVec& params = model->Params();
    m_rowWidths.assign(params.size(), 0);
    m_editorWidths.assign(params.size(), 0);
    m_unmatchedEditorWidths.assign(params.size(), 0);
    for (std::size_t row = 0; row < params.size(); ++row) {
        if (params[row].flags & CardParameter::Enumerated) {
            m_editorWidths[row] = EditorWidth(params[row], false, view->viewport());
            m_unmatchedEditorWidths[row] = EditorWidth(params[row], true, view->viewport());
        }
    }
    connect(model, &QAbstractItemModel::dataChanged, this, &ParamsValueColumnSizer::MeasureRows);
    // With no rows there is nothing to measure, but Apply still brings the column to
    // SmallestWidth.
    if (!params.empty())
        MeasureRows(model->index(0, ParamsTableModel::ValueColumn),
                    model->index(static_cast<int>(params.size()) - 1, ParamsTableModel::ValueColumn));
    else
        Apply();
}

void ParamsValueColumnSizer::MeasureRows(const QModelIndex& first, const QModelIndex& last)
{
    // A change that does not span the value column leaves the widths as they are; for example, a
    // change to the name column alone returns here.
    if (first.column() > ParamsTableModel::ValueColumn || last.column() < ParamsTableModel::ValueColumn)
        return;
    // Rows are clamped to the cached range, so an index past the end or a negative first row
    // cannot write outside m_rowWidths.
    const int end = std::min(last.row(), static_cast<int>(m_rowWidths.size()) - 1);
    for (int row = std::max(first.row(), 0); row <= end; ++row)
        m_rowWidths[static_cast<std::size_t>(row)] = RowWidth(row);
    Apply();
}

int ParamsValueColumnSizer::RowWidth(int row) const
{
    const QModelIndex cell = m_model->index(row, ParamsTableModel::ValueColumn);
    const QString shown = cell.data(Qt::DisplayRole).toString();
    // An empty text takes no width, which leaves the editor, if there is one, to decide.
    int width = shown.isEmpty() ? 0 : m_view->CellWidthFor(shown);
    const std::size_t at = static_cast<std::size_t>(row);
    if (m_editorWidths[at] > 0) {
        // A cell without a value yet opens no editor on it.
        const QVariant value = cell.data(Qt::EditRole);
        // Without a valid value the plain editor width still counts; only a value that is none of
        // the labels widens it to the placeholder's width.
        const bool unmatched = value.isValid() && !IsOneOfTheLabels(m_model->Params()[at], value.toString());
        width = std::max(width, unmatched ? m_unmatchedEditorWidths[at] : m_editorWidths[at]);
    }
    return width;
}

void ParamsValueColumnSizer::Apply()
{
    int width = SmallestWidth;
    for (int rowWidth : m_rowWidths)
        width = std::max(width, rowWidth);
    // An unchanged width returns early, so no WidthChanged is emitted for a refresh that changes
    // nothing.
    if (width == m_view->columnWidth(ParamsTableModel::ValueColumn))
        return;
    m_view->setColumnWidth(ParamsTableModel::ValueColumn, width);
    emit WidthChanged();
}
