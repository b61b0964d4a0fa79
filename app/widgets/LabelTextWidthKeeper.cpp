#include "app/widgets/LabelTextWidthKeeper.h"

#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QLabel>
#include <QLayout>
#include <QMargins>
#include <QtMath>
#include <algorithm>

namespace {

// The width a text takes on one line: its advance, as the label lays it out, without the line
// breaking a multi-line measure needs.
int OneLineTextWidth(const QFont& font, const QString& text)
{
    if (text.isEmpty())
        return 0;
    if (text.contains(QLatin1Char('\n')))
        return QFontMetrics(font).size(0, text).width();
    return qCeil(QFontMetricsF(font).horizontalAdvance(text));
}

} // namespace

LabelTextWidthKeeper::LabelTextWidthKeeper(QLabel* label, const QString& widestText, WindowLayout windowLayout)
    : QObject(label),
      m_label(label),
      m_baseMinimumWidth(label->minimumWidth()),
      m_widestText(widestText),
      m_windowLayout(windowLayout)
{
    label->installEventFilter(this);
    if (QWidget* parent = label->parentWidget())
        parent->installEventFilter(this);
    // The text is measured once it is shown or laid out; the widest is held from the start.
    if (!widestText.isEmpty())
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
    const QFont& font = m_label->font();
    if (!m_measured)
        m_widestTextWidth = OneLineTextWidth(font, m_widestText);
    m_measured = true;
    m_measuredText = text;
    const QMargins frame = m_label->contentsMargins();
    const int extra = 2 * m_label->margin() + frame.left() + frame.right();
    const int least = std::max(m_baseMinimumWidth, m_widestTextWidth + extra);
    const int current = m_label->minimumWidth();
    // The label's own hint, which its layout asks for anyway, is its text's width wherever that
    // is above its minimum width, which it counts in: only a text that may have narrowed below
    // it is measured here.
    const int hinted = m_label->sizeHint().width();
    int wanted = std::max(least, hinted);
    if (hinted <= current)
        wanted = current == least ? least : std::max(least, OneLineTextWidth(font, text) + extra);
    if (wanted == current)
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
