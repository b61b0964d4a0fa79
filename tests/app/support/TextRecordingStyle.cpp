/*
 * Wraps a separate instance of the application's current style. Each overridden draw call first
 * records the text or arrow it is given, then passes the call on unchanged, so the widget paints
 * as it would without the wrapper.
 */
#include "tests/app/support/TextRecordingStyle.h"

#include <QApplication>
#include <QStyleFactory>
#include <QStyleOptionViewItem>

// A new instance made from the current style's name; QProxyStyle takes ownership of it as its base
// style.
TextRecordingStyle::TextRecordingStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name()))
{
}

void TextRecordingStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                     const QWidget* widget) const
{
    if (element == CE_ItemViewItem) {
        if (const auto* item = qstyleoption_cast<const QStyleOptionViewItem*>(option)) {
            // The margin the item views' styles leave on each side of an item's text.
            const int margin = pixelMetric(PM_FocusFrameHMargin, option, widget) + 1;
            // The text rectangle narrowed by the margin on both sides: a 100-pixel-wide text
            // rectangle with a margin of 3 leaves 94 pixels.
            const QRect textRect = subElementRect(SE_ItemViewItemText, item, widget).adjusted(margin, 0, -margin, 0);
            drawn.push_back({item->text, item->rect, textRect});
        }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void TextRecordingStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                       const QWidget* widget) const
{
    // Only down arrows are recorded; every other primitive passes straight through.
    if (element == PE_IndicatorArrowDown)
        downArrows.push_back(option->rect);
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void TextRecordingStyle::drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& palette,
                                      bool enabled, const QString& text, QPalette::ColorRole textRole) const
{
    // drawItemText has no separate item rectangle, so its one rectangle fills both fields.
    drawn.push_back({text, rect, rect});
    QProxyStyle::drawItemText(painter, rect, flags, palette, enabled, text, textRole);
}
