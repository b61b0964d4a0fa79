#pragma once

#include <QProxyStyle>
#include <QRect>
#include <QString>
#include <vector>

// The widget's own style, also noting every text it is handed to draw as an item view's item or
// through drawItemText, and where it draws down arrows (a menu button's): what a widget paints, where asking it what it means to show would trust
// the code under test. Set it on a widget; it must outlive the widget.
class TextRecordingStyle : public QProxyStyle {
public:
    struct DrawnText {
        QString text;
        QRect itemRect; // the item's rectangle, or drawItemText's
        QRect textRect; // where the style puts the text, less its margins: a wider text is cut
    };

    // A fresh instance of the application's style underneath.
    TextRecordingStyle();

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& palette, bool enabled,
                      const QString& text, QPalette::ColorRole textRole = QPalette::NoRole) const override;

    const std::vector<DrawnText>& Drawn() const { return drawn; }
    const std::vector<QRect>& DownArrows() const { return downArrows; }
    void Clear()
    {
        drawn.clear();
        downArrows.clear();
    }

private:
    // The drawing calls are const, as QStyle has them.
    mutable std::vector<DrawnText> drawn;
    mutable std::vector<QRect> downArrows;
};
