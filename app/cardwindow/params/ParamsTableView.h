#pragma once

#include "ui_ParamsTableView.h"

#include <QTableView>

// The parameters table, asking for the size that shows it whole.
class ParamsTableView : public QTableView {
    Q_OBJECT
public:
    explicit ParamsTableView(QWidget* parent = nullptr);
    ~ParamsTableView() override;

    QSize sizeHint() const override;
    // The width at which every column but the stretching last one shows whole, the last one at its
    // smallest, beside a vertical scroll bar.
    int WidthToShowColumnsWhole() const;

private:
    Ui_ParamsTableView ui;
};
