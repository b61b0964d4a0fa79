#pragma once

#include <QStyledItemDelegate>

class QFontMetrics;

// Draws a port chooser entry, "<friendly name> (COMn)", in the width its list gives it: an
// entry too long for it loses the middle of its name, never its COM number, which is what tells
// two adapters of one kind apart. Entries take the list's width rather than widening it, so the
// list never scrolls sideways.
class PortEntryDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The entry's text as drawn in the item's rectangle of the option.
    QString ShownText(const QStyleOptionViewItem& option, const QModelIndex& index) const;
    // The width an item of the view needs to show the text whole.
    static int EntryWidth(const QWidget* view, const QString& text);
    // The text in at most `width` pixels: whole when it fits, else with the middle of the name
    // elided and the trailing " (COMn)" kept.
    static QString Elided(const QString& text, const QFontMetrics& metrics, int width);
};
