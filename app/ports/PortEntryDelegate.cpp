/*
 * Draws and sizes port list entries so that each fits the view's width. paint replaces the item's
 * text with ShownText's, which takes the style's text rectangle, subtracts the margins and passes
 * the remaining width to Elided. sizeHint drops the width, so no entry widens the view. EntryWidth
 * gives the chooser the width that shows an entry whole, using the same margin.
 */
#include "app/ports/PortEntryDelegate.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

namespace {

// The space an item view leaves between its item's text rectangle and the text, on each side.
int TextMargin(const QWidget* view)
{
    const QStyle* style = view ? view->style() : QApplication::style();
    return style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
}

} // namespace

void PortEntryDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem shown = option;
    initStyleOption(&shown, index);
    shown.text = ShownText(option, index);
    const QWidget* view = option.widget;
    const QStyle* style = view ? view->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &shown, painter, view);
}

QSize PortEntryDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // A zero width hint leaves the width to the list; the height stays the style's.
    size.setWidth(0);
    return size;
}

QString PortEntryDelegate::ShownText(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem shown = option;
    initStyleOption(&shown, index);
    const QWidget* view = option.widget;
    const QStyle* style = view ? view->style() : QApplication::style();
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &shown, view);
    return Elided(shown.text, shown.fontMetrics, textRect.width() - 2 * TextMargin(view));
}

int PortEntryDelegate::EntryWidth(const QWidget* view, const QString& text)
{
    return view->fontMetrics().horizontalAdvance(text) + 2 * TextMargin(view);
}

QString PortEntryDelegate::Elided(const QString& text, const QFontMetrics& metrics, int width)
{
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    const qsizetype portStart = text.lastIndexOf(QStringLiteral(" (COM"));
    // A text with no " (COM" after its first character, or not ending in ')', is elided in the
    // middle as a whole.
    if (portStart <= 0 || !text.endsWith(QLatin1Char(')')))
        return metrics.elidedText(text, Qt::ElideMiddle, width);
    const QString port = text.mid(portStart);
    // The name gets only what the port leaves: at 120 px with " (COM12)" 50 px wide, the name is
    // elided into 70 px.
    const QString name =
        metrics.elidedText(text.left(portStart), Qt::ElideMiddle, width - metrics.horizontalAdvance(port));
    // Too narrow even for an ellipsis before the port: the port alone, as far as it goes.
    if (name.isEmpty())
        return metrics.elidedText(port.trimmed(), Qt::ElideRight, width);
    return name + port;
}
