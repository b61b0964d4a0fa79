#pragma once

#include <QPixmap>
#include <QSize>

class QWidget;

// A picture of a window's page as it paints it at `size`, where it is laid out: its children but
// `leftOut`, on its background. The window's updates must be on: a widget renders nothing else.
class WindowPicture {
public:
    static QPixmap Of(QWidget* window, const QSize& size, const QWidget* leftOut = nullptr);
};
