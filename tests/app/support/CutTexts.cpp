/*
 * Finds text that a shown window cannot display whole. For each visible child, RoomOf picks a
 * per-type routine that returns the drawn text, the size it needs in the widget's font, and the
 * rectangle the widget's style gives it. CutTexts then reports text larger than that rectangle,
 * and text whose rectangle is not wholly visible, unless a showing scroll bar lies between the
 * widget and the window.
 */
#include "tests/app/support/CutTexts.h"

#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegion>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QStyleOptionGroupBox>
#include <QTextDocument>
#include <algorithm>
#include <optional>
#include <sstream>

namespace {

// QLineEdit's own space between its contents rectangle and its text, on each side.
constexpr int LineEditTextMargin = 2;

// A text's size in one line per line break.
QSize LinesSize(const QFontMetrics& metrics, const QString& text)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    int width = 0;
    for (const QString& line : lines)
        width = std::max(width, metrics.horizontalAdvance(line));
    // Width is the widest line; height is one full line plus line spacing for each further line,
    // so two lines with height 16 and spacing 18 give 18 + 16 = 34.
    return QSize(width, metrics.lineSpacing() * (int(lines.size()) - 1) + metrics.height());
}

// A button's text as drawn: "&&" is a drawn "&", any other "&" marks the shortcut.
QString WithoutMnemonic(QString text)
{
    // Doubled ampersands are parked on a control character so that removing lone ampersands spares
    // them; for example, "Save && E&xit" becomes "Save & Exit".
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

// A label's text as drawn: rich text without its markup.
QString ShownText(const QLabel& label, const QString& text)
{
    // AutoText counts as rich by the same Qt::mightBeRichText test that QLabel applies.
    const bool rich =
        label.textFormat() == Qt::RichText || (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    if (!rich)
        return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

struct TextRoom {
    QString text;
    QSize needed; // what the text takes
    QRect room; // where the widget draws it
};

std::optional<TextRoom> LabelRoom(const QLabel* label)
{
    const QString text = ShownText(*label, label->text());
    if (text.isEmpty())
        return std::nullopt;
    const int margin = label->margin();
    const QRect room = label->contentsRect().adjusted(margin, margin, -margin, -margin);
    const QFontMetrics metrics = label->fontMetrics();
    QSize needed = LinesSize(metrics, text);
    // With word wrap the text may take several lines, so the needed size comes from wrapping it
    // into the room's own rectangle.
    if (label->wordWrap())
        needed = metrics.boundingRect(room, int(label->alignment()) | Qt::TextWordWrap, text).size();
    return TextRoom{text, needed, room};
}

std::optional<TextRoom> ButtonRoom(const QAbstractButton* button)
{
    const QString text = WithoutMnemonic(button->text());
    if (text.isEmpty())
        return std::nullopt;
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    // Push, radio and check buttons each have their own contents sub-element; any other kind of
    // button, such as a tool button, gives no finding.
    QStyle::SubElement contents = QStyle::SE_PushButtonContents;
    if (qobject_cast<const QRadioButton*>(button))
        contents = QStyle::SE_RadioButtonContents;
    else if (qobject_cast<const QCheckBox*>(button))
        contents = QStyle::SE_CheckBoxContents;
    else if (!qobject_cast<const QPushButton*>(button))
        return std::nullopt;
    const QRect room = button->style()->subElementRect(contents, &option, button);
    return TextRoom{text, LinesSize(button->fontMetrics(), text), room};
}

std::optional<TextRoom> LineEditRoom(const QLineEdit* edit)
{
    if (edit->text().isEmpty())
        return std::nullopt;
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.lineWidth = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
    const QMargins margins = edit->textMargins();
    // The room is the style's contents rectangle less the edit's text margins, with
    // LineEditTextMargin also taken off the left and right sides. The text is a single line, so it
    // needs its advance by one font height.
    const QRect room = edit->style()
                           ->subElementRect(QStyle::SE_LineEditContents, &option, edit)
                           .adjusted(margins.left() + LineEditTextMargin, margins.top(),
                                     -margins.right() - LineEditTextMargin, -margins.bottom());
    const QFontMetrics metrics = edit->fontMetrics();
    return TextRoom{edit->text(), QSize(metrics.horizontalAdvance(edit->text()), metrics.height()), room};
}

std::optional<TextRoom> ComboRoom(const QComboBox* combo)
{
    if (combo->currentText().isEmpty())
        return std::nullopt;
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    option.frame = combo->hasFrame();
    option.currentText = combo->currentText();
    // The room is the edit field sub-control, the part that shows the current text.
    const QRect room =
        combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
    const QFontMetrics metrics = combo->fontMetrics();
    return TextRoom{combo->currentText(), QSize(metrics.horizontalAdvance(combo->currentText()), metrics.height()),
                    room};
}

std::optional<TextRoom> GroupTitleRoom(const QGroupBox* box)
{
    if (box->title().isEmpty())
        return std::nullopt;
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.text = box->title();
    option.lineWidth = 1;
    option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    option.textAlignment = box->alignment();
    const QRect label = box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
    const QString text = WithoutMnemonic(box->title());
    // The label's rectangle is made for the text; what limits it is the box itself.
    return TextRoom{text, LinesSize(box->fontMetrics(), text), label & box->rect()};
}

// Widgets of other classes, and those whose routine finds no text, yield nothing, so CutTexts
// skips them.
std::optional<TextRoom> RoomOf(const QWidget* widget)
{
    if (auto* label = qobject_cast<const QLabel*>(widget))
        return LabelRoom(label);
    if (auto* button = qobject_cast<const QAbstractButton*>(widget))
        return ButtonRoom(button);
    if (auto* edit = qobject_cast<const QLineEdit*>(widget))
        return LineEditRoom(edit);
    if (auto* combo = qobject_cast<const QComboBox*>(widget))
        return ComboRoom(combo);
    if (auto* box = qobject_cast<const QGroupBox*>(widget))
        return GroupTitleRoom(box);
    return std::nullopt;
}

// A scroll area between the widget and the window that shows a scroll bar: what it clips can be
// scrolled to.
bool ScrollableToward(const QWidget* widget, const QWidget* window)
{
    // Parents are walked up to, but not including, the window. A scroll area whose two bars are
    // both hidden does not count, so text it clips is still reported.
    for (const QWidget* parent = widget->parentWidget(); parent && parent != window; parent = parent->parentWidget())
        if (auto* area = qobject_cast<const QAbstractScrollArea*>(parent))
            if (area->horizontalScrollBar()->isVisible() || area->verticalScrollBar()->isVisible())
                return true;
    return false;
}

std::string Name(const QWidget* widget, const QString& text)
{
    std::ostringstream name;
    name << widget->metaObject()->className() << " " << widget->objectName().toStdString() << " \""
         << text.toStdString() << "\"";
    return name.str();
}

} // namespace

std::vector<std::string> CutTexts(const QWidget* window, TextExtent extent)
{
    // With WidthOnly, heights drop out of both checks: the size check compares widths alone, and
    // the clipping check looks only at the left and right edges.
    const bool heights = extent == TextExtent::WidthAndHeight;
    std::vector<std::string> cut;
    for (const QWidget* widget : window->findChildren<QWidget*>()) {
        // Hidden widgets show no text, and child windows such as dialogs are windows of their own,
        // so both are left out.
        if (!widget->isVisible() || widget->isWindow())
            continue;
        const std::optional<TextRoom> text = RoomOf(widget);
        if (!text)
            continue;
        // A label needing 120 x 16 in a 100 x 20 room is reported with either extent; one needing
        // 80 x 24 in 100 x 20 is reported only with WidthAndHeight.
        if (text->needed.width() > text->room.width() || (heights && text->needed.height() > text->room.height())) {
            std::ostringstream line;
            line << Name(widget, text->text) << ": text " << text->needed.width() << " x " << text->needed.height()
                 << " in " << text->room.width() << " x " << text->room.height();
            cut.push_back(line.str());
        }
        // Clipped by a parent, or beyond the window's edge.
        const QRect seen = (widget->visibleRegion() & text->room).boundingRect();
        // With heights, any part of the room outside the visible region counts. Otherwise the
        // visible part must reach both side edges: a room from x 10 to 109 that is seen only up to
        // x 89 is hidden.
        const bool hidden = heights ? !(QRegion(text->room) - widget->visibleRegion()).isEmpty()
                                    : seen.left() > text->room.left() || seen.right() < text->room.right();
        // One widget can be reported twice, once for its size and once for clipping.
        if (hidden && !ScrollableToward(widget, window)) {
            std::ostringstream line;
            line << Name(widget, text->text) << ": " << seen.width() << " x " << seen.height() << " of "
                 << text->room.width() << " x " << text->room.height() << " within its window";
            cut.push_back(line.str());
        }
    }
    return cut;
}

int OneLineWidth(const QLabel& label, const QString& text)
{
    const QMargins frame = label.contentsMargins();
    // The width adds the label's margin on both sides and its left and right contents margins,
    // which hold any frame; text 90 wide with margin 2 and 1 on each side gives 90 + 4 + 2 = 96.
    return label.fontMetrics().size(0, ShownText(label, text)).width() + 2 * label.margin() + frame.left() +
        frame.right();
}

void SettleLayouts()
{
    // Twenty rounds bound the wait, and each round handles the events posted by the round before
    // it.
    for (int round = 0; round < 20; ++round)
        QCoreApplication::processEvents();
}
