#include "app/LabelTextWidthKeeper.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QMargins>
#include <algorithm>

LabelTextWidthKeeper::LabelTextWidthKeeper(QLabel* label, const QString& widestText)
    : QObject(label), m_label(label), m_baseMinimumWidth(label->minimumWidth()), m_widestText(widestText)
{
    label->installEventFilter(this);
    if (QWidget* parent = label->parentWidget())
        parent->installEventFilter(this);
    Update();
}

bool LabelTextWidthKeeper::eventFilter(QObject* watched, QEvent* event)
{
    // A new text makes the parent lay out again; this is seen before its layout handles the
    // request. A parent never shown yet is laid out without a request when it is first shown.
    const bool relayout = watched != m_label && event->type() == QEvent::LayoutRequest;
    const bool shownOrRestyled =
        watched == m_label && (event->type() == QEvent::Show || event->type() == QEvent::FontChange);
    if (relayout || shownOrRestyled)
        Update();
    return false;
}

void LabelTextWidthKeeper::Update()
{
    // Measured here: the label's own size hints count its minimum width in.
    const QMargins frame = m_label->contentsMargins();
    const QFontMetrics metrics = m_label->fontMetrics();
    const int textWidth = std::max(metrics.size(0, m_label->text()).width(), metrics.size(0, m_widestText).width());
    const int wanted = std::max(m_baseMinimumWidth, textWidth + 2 * m_label->margin() + frame.left() + frame.right());
    if (wanted == m_label->minimumWidth())
        return;
    m_label->setMinimumWidth(wanted);
    // The window is laid out again now, from the label's parent up, so that no frame is painted
    // with the new text cut before the window has grown.
    for (QWidget* widget = m_label->parentWidget(); widget; widget = widget->parentWidget()) {
        if (QLayout* layout = widget->layout())
            layout->activate();
        if (widget->isWindow())
            break;
    }
}
