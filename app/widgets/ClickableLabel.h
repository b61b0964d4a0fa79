#pragma once

#include <QLabel>

// A text label that reports a left mouse press as Clicked(); the press goes no further.
class ClickableLabel : public QLabel {
    Q_OBJECT
public:
    explicit ClickableLabel(QWidget* parent = nullptr);

    // Its minimum width becomes the least width of its size hints: a layout then gives it its
    // whole text too, measured by the label itself, where a minimum width would cut a longer
    // text.
    void KeepMinimumWidthAsLeast();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void Clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    int m_leastWidth = 0;
};
