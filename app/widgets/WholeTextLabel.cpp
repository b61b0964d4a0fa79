/*
 * Widens a label's size hints to at least the width its form set and the width of a chosen widest
 * text plus the room the label keeps beside its text. The widest text's width is cached and
 * measured again only after the text or the font changes. At polish, any minimum width is moved
 * into the form width and then cleared.
 */
#include "app/widgets/WholeTextLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QMargins>
#include <QStyle>
#include <QtMath>
#include <algorithm>

namespace {

// The width a text takes on one line: its advance, as the label lays it out.
int OneLineTextWidth(const QFont& font, const QString& text)
{
    if (text.isEmpty())
        return 0;
    // Text with line breaks gets the width of its widest line. A single line gets its fractional
    // advance rounded up, so 40.3 becomes 41.
    if (text.contains(QLatin1Char('\n')))
        return QFontMetrics(font).size(0, text).width();
    return qCeil(QFontMetricsF(font).horizontalAdvance(text));
}

} // namespace

WholeTextLabel::WholeTextLabel(QWidget* parent) : QLabel(parent)
{
}

void WholeTextLabel::SetWidestText(const QString& text)
{
    if (text == m_widestText)
        return;
    m_widestText = text;
    // Setting the width to -1 makes LeastWidth measure the new text on its next call.
    m_widestTextWidth = -1;
    updateGeometry();
}

QSize WholeTextLabel::sizeHint() const
{
    const QSize hint = QLabel::sizeHint();
    return QSize(std::max(hint.width(), LeastWidth()), hint.height());
}

QSize WholeTextLabel::minimumSizeHint() const
{
    const QSize hint = QLabel::minimumSizeHint();
    return QSize(std::max(hint.width(), LeastWidth()), hint.height());
}

bool WholeTextLabel::event(QEvent* event)
{
    // The minimum width is reset to 0 afterwards, so a later polish passes this test only if a
    // minimum width was set again.
    if (event->type() == QEvent::Polish && minimumWidth() > 0) {
        m_formWidth = std::max(m_formWidth, minimumWidth());
        setMinimumWidth(0);
        updateGeometry();
    }
    return QLabel::event(event);
}

void WholeTextLabel::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange)
        m_widestTextWidth = -1;
    QLabel::changeEvent(event);
}

int WholeTextLabel::LeastWidth() const
{
    if (m_widestText.isEmpty())
        return m_formWidth;
    if (m_widestTextWidth < 0)
        m_widestTextWidth = OneLineTextWidth(font(), m_widestText);
    return std::max(m_formWidth, m_widestTextWidth + RoomBesideText());
}

int WholeTextLabel::RoomBesideText() const
{
    const QMargins frame = contentsMargins();
    int room = 2 * margin() + frame.left() + frame.right();
    // A framed label without an indent of its own indents a text set against either side.
    int textIndent = indent();
    // For example, with a margin of 0 and an 'x' that is 7 wide, the indent becomes 7.
    if (textIndent < 0 && frameWidth() > 0)
        textIndent = fontMetrics().horizontalAdvance(QLatin1Char('x')) - 2 * margin();
    const Qt::Alignment side =
        QStyle::visualAlignment(layoutDirection(), alignment()) & (Qt::AlignLeft | Qt::AlignRight);
    // Only text set against the left or right side gets the indent. Centred text gets none.
    if (textIndent > 0 && side)
        room += textIndent;
    return room;
}
