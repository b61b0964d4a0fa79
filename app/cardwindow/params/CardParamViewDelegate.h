#pragma once

#include "card/CardParameter.h"

#include <QFont>
#include <QStyledItemDelegate>
#include <vector>

class QAbstractItemModel;
class QComboBox;

// Gives enumerated parameters a combo box of their labels; choosing a label writes it at once.
// Every other value is typed in the default line edit. A value cell asks for the room of its text
// and, for an enumerated parameter, of its editor with every label: the value column takes the
// widest of them, and never less than its smallest width.
class CardParamViewDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int SmallestValueWidth = 150;

    explicit CardParamViewDelegate(QObject* parent = nullptr);
    ~CardParamViewDelegate() override;

    // The drop-down editor of an enumerated parameter: its labels in their order.
    static QComboBox* CreateLabelChooser(const CardParameter& param, QWidget* parent);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

public slots:
    void ComboChoiceChanged(int index);

private:
    // What one row's value cell was measured for; the widths count in the measured font only.
    struct RowWidths {
        bool editorMeasured = false;
        int editor = 0; // with every label (0: not enumerated)
        int unmatchedEditor = 0; // with the text shown for a value that is none of the labels
        QString shown;
        int shownWidth = -1; // -1: not measured
    };

    int ValueCellWidth(const QStyleOptionViewItem& option, const QModelIndex& index) const;
    // The row's widths, kept for this model and font; every row is measured again in another.
    RowWidths& WidthsOf(const QModelIndex& index, const QFont& font) const;

    mutable const QAbstractItemModel* m_measuredModel = nullptr;
    mutable QFont m_measuredFont;
    mutable std::vector<RowWidths> m_rows;
};
