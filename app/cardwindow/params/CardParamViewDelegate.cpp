#include "app/cardwindow/params/CardParamViewDelegate.h"

#include "app/cardwindow/params/ParamsTableModel.h"

#include <QComboBox>
#include <algorithm>
#include <memory>

namespace {

// Shown in the combo box when the card's value is none of the labels; nothing is written then.
const char* const NotALabelText = "the current value is not one of the enumerated labels";

const CardParameter* EnumeratedParamAt(const QModelIndex& index)
{
    const auto* model = qobject_cast<const ParamsTableModel*>(index.model());
    if (!model || index.row() < 0 || static_cast<std::size_t>(index.row()) >= model->Params().size())
        return nullptr;
    const CardParameter& param = model->Params()[index.row()];
    return (param.flags & CardParameter::Enumerated) ? &param : nullptr;
}

bool IsOneOfTheLabels(const CardParameter& param, const QString& text)
{
    return std::any_of(param.enumLabels.begin(), param.enumLabels.end(), [&text](const EnumLabel& label) {
        return QString::fromLatin1(label.label.data(), static_cast<qsizetype>(label.label.size())) == text;
    });
}

// The drop-down editor's width in the view's font: with every label, and with the text shown for
// a value that is none of them when `unmatched`.
int LabelChooserWidth(const CardParameter& param, bool unmatched, const QFont& font)
{
    std::unique_ptr<QComboBox> editor(CardParamViewDelegate::CreateLabelChooser(param, nullptr));
    if (!unmatched)
        editor->setPlaceholderText(QString());
    editor->setFont(font);
    return editor->sizeHint().width();
}

} // namespace

CardParamViewDelegate::CardParamViewDelegate(QObject* parent) : QStyledItemDelegate(parent)
{
}

CardParamViewDelegate::~CardParamViewDelegate() = default;

QComboBox* CardParamViewDelegate::CreateLabelChooser(const CardParameter& param, QWidget* parent)
{
    auto* combo = new QComboBox(parent);
    for (const EnumLabel& label : param.enumLabels)
        combo->addItem(QString::fromLatin1(label.label.data(), static_cast<qsizetype>(label.label.size())));
    combo->setPlaceholderText(QString::fromLatin1(NotALabelText));
    return combo;
}

QWidget* CardParamViewDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                             const QModelIndex& index) const
{
    const CardParameter* param = EnumeratedParamAt(index);
    if (!param)
        return QStyledItemDelegate::createEditor(parent, option, index);
    QComboBox* combo = CreateLabelChooser(*param, parent);
    connect(combo, &QComboBox::activated, this, &CardParamViewDelegate::ComboChoiceChanged);
    return combo;
}

void CardParamViewDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        // Labels may differ only in case, so the match must be exact. The default handling would
        // set the combo's text property as well; this match alone decides the item.
        const QString current = index.data(Qt::EditRole).toString();
        combo->setCurrentIndex(combo->findText(current, Qt::MatchExactly | Qt::MatchCaseSensitive));
        return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
}

void CardParamViewDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        // No label chosen (the card's value is none of them): the card is left as it is.
        if (combo->currentIndex() >= 0)
            model->setData(index, combo->currentText(), Qt::EditRole);
        return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
}

QSize CardParamViewDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (index.column() != ParamsTableModel::ValueColumn || !qobject_cast<const ParamsTableModel*>(index.model()))
        return QStyledItemDelegate::sizeHint(option, index);
    const int width = ValueCellWidth(option, index);
    // The height is the cell's own: the editor opens inside it.
    return QSize(width, QStyledItemDelegate::sizeHint(option, index).height());
}

int CardParamViewDelegate::ValueCellWidth(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    RowWidths& row = WidthsOf(index, option.font);
    const QString shown = index.data(Qt::DisplayRole).toString();
    if (row.shownWidth < 0 || shown != row.shown) {
        row.shown = shown;
        row.shownWidth = QStyledItemDelegate::sizeHint(option, index).width();
    }
    int width = std::max(SmallestValueWidth, row.shownWidth);
    const CardParameter* param = EnumeratedParamAt(index);
    if (!param)
        return width;
    if (!row.editorMeasured) {
        row.editorMeasured = true;
        row.editor = LabelChooserWidth(*param, false, option.font);
        row.unmatchedEditor = LabelChooserWidth(*param, true, option.font);
    }
    // A cell without a value yet opens no editor on it.
    const QVariant value = index.data(Qt::EditRole);
    if (value.isValid())
        width = std::max(width, IsOneOfTheLabels(*param, value.toString()) ? row.editor : row.unmatchedEditor);
    return width;
}

CardParamViewDelegate::RowWidths& CardParamViewDelegate::WidthsOf(const QModelIndex& index, const QFont& font) const
{
    if (index.model() != m_measuredModel || font != m_measuredFont) {
        m_measuredModel = index.model();
        m_measuredFont = font;
        m_rows.clear();
    }
    const auto row = static_cast<std::size_t>(index.row());
    if (row >= m_rows.size())
        m_rows.resize(row + 1);
    return m_rows[row];
}

void CardParamViewDelegate::ComboChoiceChanged(int)
{
    auto* editor = qobject_cast<QWidget*>(sender());
    if (!editor)
        return;
    emit commitData(editor);
    emit closeEditor(editor, QAbstractItemDelegate::NoHint);
}
