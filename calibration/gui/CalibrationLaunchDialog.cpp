#include "calibration/gui/CalibrationLaunchDialog.h"

#include "app/mainwindow/KorvanelDiagnostics.h"
#include "app/ports/SerialPortChooserDialog.h"
#include "calibration/CalibBoardLink.h"
#include "calibration/gui/CalibrationLauncher.h"
#include "calibration/gui/CalibrationWidget.h"

#include <QFontMetrics>
#include <QLineEdit>
#include <QMessageBox>
#include <QSettings>
#include <QStyle>
#include <QStyleOptionFrame>
#include <algorithm>
#include <exception>
#include <initializer_list>

namespace {

constexpr const char* BoardPortKey = "Calib.CalibBoardPortNum";
constexpr const char* LastWasOutputCardKey = "Calib.LastCalibWasOutputCard";

QSettings CalibSettings()
{
    return QSettings(QString::fromLatin1(KorvanelDiagnostics::SettingsOrganisation),
                     QString::fromLatin1(KorvanelDiagnostics::SettingsApplication));
}

// The calibration's boxes have no parent and no title; their texts are shown as they are.
void ShowBox(QMessageBox::Icon icon, const QString& text)
{
    QMessageBox box(icon, QString(), text, QMessageBox::Ok, nullptr);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

QString ErrorText(const std::exception& error)
{
    return QString::fromLocal8Bit(error.what());
}

// Widens the widget to its text; returns by how much.
int WidenToText(QWidget* widget)
{
    const int extra = std::max(0, widget->sizeHint().width() - widget->width());
    widget->resize(widget->width() + extra, widget->height());
    return extra;
}

// QLineEdit's own space between its contents rectangle and its text, on each side.
constexpr int LineEditTextMargin = 2;
// Port numbers have up to three digits: the USB adapters' start at 101.
constexpr int PortDigits = 3;

// Widens the edit until the widest number of that many digits shows whole with the cursor beside
// it and half a digit free on either side; with less, the number fills the field with the cursor on
// the border, and a little less still scrolls it under the frame. Returns by how much.
int WidenToDigits(QLineEdit* edit, int digits)
{
    const QFontMetrics metrics = edit->fontMetrics();
    int textWidth = 0;
    int digitWidth = 0;
    for (char digit = '0'; digit <= '9'; ++digit) {
        textWidth = std::max(textWidth, metrics.horizontalAdvance(QString(digits, QLatin1Char(digit))));
        digitWidth = std::max(digitWidth, metrics.horizontalAdvance(QLatin1Char(digit)));
    }
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.lineWidth = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
    option.state |= QStyle::State_Sunken;
    const QMargins textMargins = edit->textMargins();
    const int room = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit).width() -
        textMargins.left() - textMargins.right() - 2 * LineEditTextMargin;
    const int needed = textWidth + digitWidth + edit->style()->pixelMetric(QStyle::PM_TextCursorWidth, &option, edit);
    const int extra = std::max(0, needed - room);
    edit->resize(edit->width() + extra, edit->height());
    return extra;
}

} // namespace

CalibrationLaunchDialog::CalibrationLaunchDialog(KorvanelDiagnostics* mainWindow, QWidget* parent,
                                                 CalibrationLauncher& launcher)
    : QDialog(parent), m_mainWindow(mainWindow), m_launcher(launcher)
{
    ui.setupUi(this);
    FitTextsToFont();
    ui.outputCardInfoLabel->setEnabled(false);

    const QSettings settings = CalibSettings();
    ui.calibBoardPortNum->setText(QString::number(settings.value(QLatin1String(BoardPortKey), 0u).toUInt()));
    // The choices are exclusive: this unchecks the input card and runs the toggle slot.
    if (settings.value(QLatin1String(LastWasOutputCardKey), false).toBool())
        ui.calibOutputCardRadio->setChecked(true);
}

CalibrationLaunchDialog::~CalibrationLaunchDialog() = default;

// The form's fixed places were made for a smaller dialog font than a Linux desktop's: a text that
// needs more room widens its widget, and so does the port field for three digits; what stands to
// their right moves along, and the dialog grows with the same right margin.
void CalibrationLaunchDialog::FitTextsToFont()
{
    const int rightMargin = width() - ui.testCalibCommsButton->geometry().right();
    const int rowShift = WidenToText(ui.inputCardInfoLabel);
    ui.calibBoardPortNum->move(ui.calibBoardPortNum->x() + rowShift, ui.calibBoardPortNum->y());
    const int buttonsShift = rowShift + WidenToDigits(ui.calibBoardPortNum, PortDigits);
    for (QWidget* widget : std::initializer_list<QWidget*>{ui.browseForPortButton, ui.testCalibCommsButton})
        widget->move(widget->x() + buttonsShift, widget->y());
    for (QWidget* widget :
         std::initializer_list<QWidget*>{ui.calibInputCardRadio, ui.calibOutputCardRadio, ui.outputCardInfoLabel})
        WidenToText(widget);

    int right = 0;
    for (const QWidget* widget : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        right = std::max(right, widget->geometry().right());
    const int growth = std::max(0, right + rightMargin - width());
    resize(width() + growth, height());
    ui.nextButton->move(ui.nextButton->x() + growth, ui.nextButton->y());
}

void CalibrationLaunchDialog::on_calibInputCardRadio_toggled(bool val)
{
    ui.inputCardInfoLabel->setEnabled(val);
    ui.calibBoardPortNum->setEnabled(val);
    ui.testCalibCommsButton->setEnabled(val);
    ui.outputCardInfoLabel->setEnabled(!val);
}

void CalibrationLaunchDialog::on_testCalibCommsButton_pressed()
{
    // Not checked: text that is no number tries port 0, which names no port.
    const unsigned port = ui.calibBoardPortNum->text().toUInt();
    try {
        CalibBoardLink board(static_cast<int>(port), m_launcher.Roots());
        board.Command(CalibBoardLink::PingCommand);
    } catch (const std::exception& error) {
        ShowBox(QMessageBox::Information, ErrorText(error));
        return;
    }
    ShowBox(QMessageBox::Information, QStringLiteral("Comms with calibration card working"));
}

void CalibrationLaunchDialog::on_browseForPortButton_pressed()
{
    int chosen = 0;
    try {
        SerialPortChooserDialog chooser(0, nullptr, m_launcher.Roots());
        if (chooser.exec() != QDialog::Accepted)
            return;
        chosen = chooser.GetChosenPort();
    } catch (const std::exception& error) {
        ShowBox(QMessageBox::Information, ErrorText(error));
        return;
    }
    ui.calibBoardPortNum->setText(QString::number(chosen));
    on_testCalibCommsButton_pressed();
}

void CalibrationLaunchDialog::on_nextButton_pressed()
{
    const bool outputCard = !ui.calibInputCardRadio->isChecked();
    CalibSettings().setValue(QLatin1String(LastWasOutputCardKey), outputCard);

    // Top-level and deleted when closed: the window owns itself.
    CalibrationWidget* calibration = nullptr;
    if (!outputCard) {
        bool isNumber = false;
        const unsigned port = ui.calibBoardPortNum->text().toUInt(&isNumber);
        if (!isNumber) {
            ShowBox(QMessageBox::Warning, QStringLiteral("Invalid port number"));
            return;
        }
        CalibSettings().setValue(QLatin1String(BoardPortKey), port);
        calibration = new CalibrationWidget(m_mainWindow, port, nullptr, m_launcher.Roots());
    } else {
        calibration = new CalibrationWidget(m_mainWindow, 0, m_launcher.OutputWindow(), m_launcher.Roots());
    }
    calibration->show();
    accept();
}
