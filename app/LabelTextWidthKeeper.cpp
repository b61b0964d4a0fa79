#include "app/LabelTextWidthKeeper.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QMargins>
#include <algorithm>

LabelTextWidthKeeper::LabelTextWidthKeeper(QLabel* label, const QString& widestText, WindowLayout windowLayout)
    : QObject(label)
    , m_label(label)
    , m_baseMinimumWidth(label->minimumWidth())
    , m_widestText(widestText)
    , m_windowLayout(windowLayout)
{
    label->installEventFilter(this);
    if (QWidget* parent = label->parentWidget())
        parent->installEventFilter(this);
    Update();
}

bool LabelTextWidthKeeper::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_label) {
        // A parent never shown yet is laid out without a request when it is first shown.
        if (event->type() == QEvent::FontChange)
            m_measured = false;
        if (event->type() == QEvent::Show || event->type() == QEvent::FontChange)
            Update();
    } else if (event->type() == QEvent::LayoutRequest) {
        // A new text makes the parent lay out again; this is seen before its layout handles the
        // request.
        Update();
    }
    return false;
}

void LabelTextWidthKeeper::Update()
{
    const QString text = m_label->text();
    if (m_measured && text == m_measuredText)
        return;
    // Measured here: the label's own size hints count its minimum width in.
    const QFontMetrics metrics = m_label->fontMetrics();
    if (!m_measured)
        m_widestTextWidth = m_widestText.isEmpty() ? 0 : metrics.size(0, m_widestText).width();
    m_measured = true;
    m_measuredText = text;
    const QMargins frame = m_label->contentsMargins();
    const int textWidth = std::max(text.isEmpty() ? 0 : metrics.size(0, text).width(), m_widestTextWidth);
    const int wanted = std::max(m_baseMinimumWidth, textWidth + 2 * m_label->margin() + frame.left() + frame.right());
    if (wanted == m_label->minimumWidth())
        return;
    m_label->setMinimumWidth(wanted);
    if (m_windowLayout == WindowLayout::Now)
        LayOutUpToTheWindow();
}

void LabelTextWidthKeeper::LayOutUpToTheWindow()
{
    for (QWidget* widget = m_label->parentWidget(); widget; widget = widget->parentWidget()) {
        if (QLayout* layout = widget->layout())
            layout->activate();
        if (widget->isWindow())
            break;
    }
}
