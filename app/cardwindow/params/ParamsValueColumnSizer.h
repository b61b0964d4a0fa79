#pragma once

#include <QObject>
#include <vector>

class ParamsTableModel;
class ParamsTableView;
class QModelIndex;

// Keeps the parameters table's value column at least 150 px and as wide as its widest text: every
// value shown and, for an enumerated parameter, the drop-down editor holding every one of its
// labels. Texts are measured when they change, not at every refresh of the values. Owned by the
// model it follows.
class ParamsValueColumnSizer : public QObject {
    Q_OBJECT
public:
    static constexpr int SmallestWidth = 150;

    // The view shows the model; both must outlive the sizer's use of them (the model owns it).
    ParamsValueColumnSizer(ParamsTableView* view, ParamsTableModel* model);

signals:
    // The value column took another width.
    void WidthChanged();

private:
    void MeasureRows(const QModelIndex& first, const QModelIndex& last);
    int RowWidth(int row) const;
    void Apply();

    ParamsTableView* m_view;
    ParamsTableModel* m_model;
    // Per row: the editor's width with every label, and with the text shown when the value is
    // none of them (0 for a parameter that is not enumerated).
    std::vector<int> m_editorWidths;
    std::vector<int> m_unmatchedEditorWidths;
    std::vector<int> m_rowWidths;
};
