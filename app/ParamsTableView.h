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

private:
    Ui_ParamsTableView ui;
};
