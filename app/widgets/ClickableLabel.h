#pragma once

#include "app/widgets/WholeTextLabel.h"

// A text label that reports a left mouse press as Clicked(); the press goes no further. Its size
// hints hold its whole text.
class ClickableLabel : public WholeTextLabel {
    Q_OBJECT
public:
    explicit ClickableLabel(QWidget* parent = nullptr);

signals:
    void Clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
};
