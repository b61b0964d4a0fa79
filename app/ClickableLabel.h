#pragma once

#include <QLabel>

// A text label that reports a left mouse press as Clicked(); the press goes no further.
class ClickableLabel : public QLabel {
    Q_OBJECT
public:
    explicit ClickableLabel(QWidget* parent = nullptr);

signals:
    void Clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
};
