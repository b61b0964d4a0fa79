#pragma once

#include "card/CardParameter.h"

#include <QStyledItemDelegate>

class QComboBox;

// Gives enumerated parameters a combo box of their labels; choosing a label writes it at once.
// Every other value is typed in the default line edit.
class CardParamViewDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit CardParamViewDelegate(QObject* parent = nullptr);
    ~CardParamViewDelegate() override;

    // The drop-down editor of an enumerated parameter: its labels in their order.
    static QComboBox* CreateLabelChooser(const CardParameter& param, QWidget* parent);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

public slots:
    void ComboChoiceChanged(int index);
};
