#include "app/widgets/ClickableLabel.h"

#include <QMouseEvent>
#include <algorithm>

ClickableLabel::ClickableLabel(QWidget* parent) : QLabel(parent, Qt::WindowFlags())
{
    setCursor(Qt::PointingHandCursor);
    setTextFormat(Qt::PlainText); // shows card texts, which are never markup
}

void ClickableLabel::KeepMinimumWidthAsLeast()
{
    m_leastWidth = std::max(m_leastWidth, minimumWidth());
    setMinimumWidth(0);
    updateGeometry();
}

QSize ClickableLabel::sizeHint() const
{
    const QSize hint = QLabel::sizeHint();
    return QSize(std::max(hint.width(), m_leastWidth), hint.height());
}

QSize ClickableLabel::minimumSizeHint() const
{
    const QSize hint = QLabel::minimumSizeHint();
    return QSize(std::max(hint.width(), m_leastWidth), hint.height());
}

void ClickableLabel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit Clicked();
}
