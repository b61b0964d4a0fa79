#include "app/widgets/ValueFromUserDlg.h"

#include "app/widgets/CardDateFormat.h"

#include <QButtonGroup>
#include <QDateEdit>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

// The growth on each show stops at this size.
constexpr int MaxWidth = 600;
constexpr int MaxHeight = 500;
// The size the dialog opens at when its contents need no more, and the least it ever takes.
constexpr int SmallestWidth = 215;
constexpr int SmallestHeight = 165;
// QLineEdit's own space between its contents rectangle and its text, on each side.
constexpr int LineEditTextMargin = 2;

// The width at which a line edit shows its whole text with the cursor after it.
int WidthToShowText(const QLineEdit* edit)
{
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.lineWidth = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
    const QRect contents = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
    const QMargins margins = edit->textMargins();
    const int around = edit->width() - contents.width() + margins.left() + margins.right() + 2 * LineEditTextMargin;
    const int cursor = edit->style()->pixelMetric(QStyle::PM_TextCursorWidth, &option, edit);
    return around + edit->fontMetrics().horizontalAdvance(edit->text()) + cursor;
}

// The rectangle moved, where it sticks out, back onto the room the screen gives the window
// (`frame` is the window frame's width on each side).
QRect WithinScreen(QRect geometry, const QMargins& frame, const QScreen* screen)
{
    if (!screen)
        return geometry;
    const QRect room = screen->availableGeometry().marginsRemoved(frame);
    if (geometry.right() > room.right())
        geometry.moveRight(room.right());
    if (geometry.bottom() > room.bottom())
        geometry.moveBottom(room.bottom());
    if (geometry.left() < room.left())
        geometry.moveLeft(room.left());
    if (geometry.top() < room.top())
        geometry.moveTop(room.top());
    return geometry;
}

void ShowInvalidEntry(const QString& message, QWidget* parent)
{
    QMessageBox box(QMessageBox::Information, QString(), message, QMessageBox::Ok, parent);
    box.exec();
}

} // namespace

ValueFromUserDlg::ValueFromUserDlg(const QString& prompt, QWidget* parent)
    : QDialog(parent), m_widgetToShow(nullptr), m_textInput(nullptr)
{
    ui.setupUi(this);
    ui.promptLabel->setTextFormat(Qt::PlainText); // prompts may quote card texts
    ui.promptLabel->setText(prompt);
    auto* layout = new QVBoxLayout(ui.inputContainer);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(1);
}

ValueFromUserDlg::~ValueFromUserDlg() = default;

void ValueFromUserDlg::AddInput(QWidget* input)
{
    ui.inputContainer->layout()->addWidget(input);
    input->setFocus();
}

void ValueFromUserDlg::showEvent(QShowEvent* event)
{
    // The base handler centres a dialog over its parent the first time it is shown.
    QDialog::showEvent(event);
    setMinimumSize(layout()->totalMinimumSize().expandedTo(QSize(SmallestWidth, SmallestHeight)));
    // Grow so that the whole input area shows, keeping the dialog centred where it was.
    const QSize container = ui.inputContainer->size();
    const QSize viewport = ui.scrollArea->maximumViewportSize();
    const QRect frame = geometry();
    int growWidth = container.width() - viewport.width() + 24;
    if (frame.width() + growWidth > MaxWidth)
        growWidth = std::max(0, MaxWidth - frame.width());
    int growHeight = container.height() - viewport.height() + 1;
    if (frame.height() + growHeight > MaxHeight)
        growHeight = std::max(0, MaxHeight - frame.height());
    // Wide enough for the text it was opened with, as far as the screen allows.
    const QRect outer = frameGeometry();
    const QMargins windowFrame(frame.left() - outer.left(), frame.top() - outer.top(), outer.right() - frame.right(),
                               outer.bottom() - frame.bottom());
    if (m_textInput && screen()) {
        const int room = screen()->availableGeometry().width() - windowFrame.left() - windowFrame.right();
        // Half goes to each side.
        const int forText = WidthToShowText(m_textInput) - m_textInput->width();
        growWidth = std::max(growWidth, std::min(forText + forText % 2, (room - frame.width()) / 2 * 2));
    }
    setGeometry(WithinScreen(frame.adjusted(-growWidth / 2, -growHeight / 2, growWidth / 2, growHeight / 2),
                             windowFrame, screen()));
    if (m_widgetToShow)
        ui.scrollArea->ensureWidgetVisible(m_widgetToShow, 50, 50);
}

bool ValueFromUserDlg::AskNumber(const QString& prompt, const QString& text, const QString& invalidMessage,
                                 QWidget* parent, const std::function<bool(const QString&)>& take)
{
    ValueFromUserDlg dlg(prompt, parent);
    auto* edit = new QLineEdit(text, dlg.ui.inputContainer);
    dlg.AddInput(edit);
    dlg.m_textInput = edit;
    for (;;) {
        if (dlg.exec() != QDialog::Accepted)
            return false;
        if (take(edit->text()))
            return true;
        ShowInvalidEntry(invalidMessage, parent);
    }
}

bool ValueFromUserDlg::GetInt(const QString& prompt, int& value, QWidget* parent)
{
    return AskNumber(prompt, QString::number(value), QStringLiteral("You must enter a whole number."), parent,
                     [&value](const QString& text) {
                         bool ok = false;
                         const int entered = text.toInt(&ok, 10);
                         if (ok)
                             value = entered;
                         return ok;
                     });
}

bool ValueFromUserDlg::GetUInt(const QString& prompt, unsigned int& value, QWidget* parent)
{
    return AskNumber(prompt, QString::number(value), QStringLiteral("You must enter a positive whole number."), parent,
                     [&value](const QString& text) {
                         bool ok = false;
                         const unsigned int entered = text.toUInt(&ok, 10);
                         if (ok)
                             value = entered;
                         return ok;
                     });
}

bool ValueFromUserDlg::GetFloat(const QString& prompt, float& value, QWidget* parent)
{
    const QString shown = QString::number(value, 'g', 6);
    return AskNumber(prompt, shown, QStringLiteral("You must enter a valid number."), parent,
                     [&value, shown](const QString& text) {
                         // The shown text is rounded; left unedited it means the value as it was.
                         if (text == shown && std::isfinite(value))
                             return true;
                         bool ok = false;
                         const float entered = text.toFloat(&ok);
                         if (!ok || !std::isfinite(entered))
                             return false;
                         value = entered;
                         return true;
                     });
}

bool ValueFromUserDlg::GetString(const QString& prompt, QString& value, QWidget* parent)
{
    ValueFromUserDlg dlg(prompt, parent);
    auto* edit = new QLineEdit(value, dlg.ui.inputContainer);
    dlg.AddInput(edit);
    dlg.m_textInput = edit;
    if (dlg.exec() != QDialog::Accepted)
        return false;
    value = edit->text();
    return true;
}

bool ValueFromUserDlg::GetDate(const QString& prompt, QDate& value, QWidget* parent)
{
    ValueFromUserDlg dlg(prompt, parent);
    auto* edit = new QDateEdit(value, dlg.ui.inputContainer);
    // As the date is shown where it was clicked, not in the locale's format.
    edit->setDisplayFormat(QString::fromLatin1(CardDateFormat));
    edit->setCalendarPopup(true);
    dlg.AddInput(edit);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    value = edit->date();
    return true;
}

bool ValueFromUserDlg::GetMultiLineText(const QString& prompt, QString& value, QWidget* parent)
{
    ValueFromUserDlg dlg(prompt, parent);
    auto* edit = new QPlainTextEdit(value, dlg.ui.inputContainer);
    edit->setMinimumSize(300, 200);
    dlg.AddInput(edit);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    value = edit->toPlainText();
    return true;
}

bool ValueFromUserDlg::GetChoice(const QString& prompt, std::vector<std::string> choices, int& index, QWidget* parent)
{
    ValueFromUserDlg dlg(prompt, parent);
    auto* group = new QButtonGroup(dlg.ui.inputContainer);
    for (int i = 0; i < static_cast<int>(choices.size()); ++i) {
        const std::string& choice = choices[static_cast<std::size_t>(i)];
        auto* button = new QRadioButton(QString::fromLatin1(choice.data(), static_cast<qsizetype>(choice.size())),
                                        dlg.ui.inputContainer);
        dlg.AddInput(button);
        if (i == index) {
            button->setChecked(true);
            dlg.m_widgetToShow = button;
        }
        group->addButton(button, i);
    }
    dlg.ui.scrollArea->setFrameShape(QFrame::StyledPanel);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    const int checked = group->checkedId();
    if (checked < 0)
        return false;
    index = checked;
    return true;
}
