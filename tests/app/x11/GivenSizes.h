#pragma once

#include <QObject>
#include <QSize>
#include <vector>

class QWidget;

// The sizes a widget is told while this lives.
class GivenSizes : public QObject {
public:
    explicit GivenSizes(QWidget* widget);
    std::vector<QSize> sizes;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
