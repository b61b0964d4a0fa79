#include "app/cardwindow/params/CardParamViewDelegate.h"

#include "app/cardwindow/params/ParamsTableModel.h"

#include <QComboBox>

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

void CardParamViewDelegate::ComboChoiceChanged(int)
{
    auto* editor = qobject_cast<QWidget*>(sender());
    if (!editor)
        return;
    emit commitData(editor);
    emit closeEditor(editor, QAbstractItemDelegate::NoHint);
}
