/*
 * Paints a window's visible direct children, except leftOut, each at its position, onto a pixmap
 * first filled with the palette's window colour.
 */
#include "app/mainwindow/WindowPicture.h"

#include <QPainter>
#include <QWidget>

QPixmap WindowPicture::Of(QWidget* window, const QSize& size, const QWidget* leftOut)
{
    const qreal ratio = window->devicePixelRatioF();
    // Sized in device pixels but drawn in logical ones: 400x300 at ratio 2 makes 800x600 pixels.
    QPixmap picture(size * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(window->palette().color(QPalette::Window));
    QPainter painter(&picture);
    for (QWidget* child : window->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!child->isWindow() && child->isVisible() && child != leftOut)
            child->render(&painter, child->pos(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }
    return picture;
}
