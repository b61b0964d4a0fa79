#include "app/cardwindow/KorvanelCardWidget.h"

#include "app/cardwindow/details/CardDetailsBaseWidget.h"
#include "app/cardwindow/details/InputCardDetailsWidget.h"
#include "app/cardwindow/details/OutputCardDetailsWidget.h"
#include "app/cardwindow/iopoint/IoPointWidget.h"
#include "app/widgets/AskYesNo.h"
#include "app/widgets/PendingLayouts.h"
#include "app/widgets/ScopedWaitCursor.h"
#include "card/CardSnapshot.h"
#include "card/KorvanelCardType.h"
#include "card/KorvanelCommsCommon.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLayout>
#include <QMargins>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QStackedLayout>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionTabWidgetFrame>
#include <QTabWidget>
#include <algorithm>
#include <exception>
#include <stdexcept>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// A menu button at least as wide as its text with the width of an "x" on either side of it, as Qt
// leaves between a label's frame and its text, besides its arrow: the style's least button width
// keeps the text apart from the frame and the arrow at the usual font only.
void KeepRoomAroundText(QPushButton* button)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.features = QStyleOptionButton::HasMenu;
    const QFontMetrics metrics = button->fontMetrics();
    QSize contents = metrics.size(Qt::TextShowMnemonic, button->text());
    contents.rwidth() += 2 * metrics.horizontalAdvance(QLatin1Char('x')) +
        button->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &option, button);
    const QSize least = button->style()->sizeFromContents(QStyle::CT_PushButton, &option, contents, button);
    button->setMinimumWidth(least.width());
}

const QString ConfigFileFilter = QStringLiteral("Data Files (*.dat);;All Files (*)");

void ShowBox(QMessageBox::Icon icon, const QString& text, QWidget* parent)
{
    QMessageBox box(icon, QString(), text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

QString ErrorText(const std::exception& e)
{
    return QString::fromLatin1(e.what());
}

// The whole file, refused before it is opened when it is not a regular file (a FIFO would block
// in open) or is larger than any configuration a card can give.
Bytes ReadConfigFile(const QString& filename)
{
    const QFileInfo info(filename);
    if (info.exists() && !info.isFile())
        throw std::runtime_error("not a regular file");
    if (info.size() > static_cast<qint64>(KorvanelCardWidget::MaxConfigFileBytes))
        throw std::runtime_error("file too large to be a card configuration");

    QFile file(filename);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot open file");
    // Bounded even if the file grew after the check.
    const QByteArray data = file.read(static_cast<qint64>(KorvanelCardWidget::MaxConfigFileBytes) + 1);
    if (file.error() != QFileDevice::NoError)
        throw std::runtime_error("cannot read file");
    if (static_cast<std::size_t>(data.size()) > KorvanelCardWidget::MaxConfigFileBytes)
        throw std::runtime_error("file too large to be a card configuration");
    return Bytes(data.begin(), data.end());
}

// Replaces the file only once every byte is written, so a failure keeps the old one.
bool WriteWholeFile(const QString& filename, const Bytes& bytes)
{
    QSaveFile file(filename);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const auto size = static_cast<qint64>(bytes.size());
    if (file.write(reinterpret_cast<const char*>(bytes.data()), size) != size)
        return false;
    // A write cut short by the file system can pass unreported: the size on disk tells.
    if (!file.flush() || file.size() != size) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace

KorvanelCardWidget::KorvanelCardWidget(ModbusMasterDatalink* modbus, QWidget* parent)
    : QWidget(parent), m_modbus(modbus)
{
    ui.setupUi(this);
    m_detailsScrollArea = ui.detailsContainerSingle;
    ui.cardParamsWidget->SetComms(modbus);
    connect(ui.cardParamsWidget, &CardParamsWidget::ColumnsWidthChanged, this, &KorvanelCardWidget::RowsWidthChanged);

    connect(ui.detailsContainerSingle->verticalScrollBar(), &QScrollBar::rangeChanged, this,
            &KorvanelCardWidget::scrollRangeChanged);
    connect(ui.detailsContainerTabbed->verticalScrollBar(), &QScrollBar::rangeChanged, this,
            &KorvanelCardWidget::scrollRangeChanged);

    auto* menu = new QMenu(this);
    menu->addAction(QStringLiteral("Save card config to file"), this, &KorvanelCardWidget::SaveCardConfigToFile);
    menu->addAction(QStringLiteral("Set card config from file"), this, &KorvanelCardWidget::SetCardConfigFromFile);
    ui.menuButton->setMenu(menu);
    KeepRoomAroundText(ui.menuButton);
}

KorvanelCardWidget::~KorvanelCardWidget()
{
    // The parameters tab goes with the widget tree, after this class is gone.
    disconnect(ui.cardParamsWidget, nullptr, this, nullptr);
}

void KorvanelCardWidget::UpdateFromSnapshot(const CardSnapshot& snapshot)
{
    ShowSnapshot(snapshot);
    repaint();
}

void KorvanelCardWidget::ShowSnapshot(const CardSnapshot& snapshot)
{
    const bool first = !m_details;
    if (first) {
        QString title;
        QWidget* page = ui.singlePage;
        QScrollArea* scrollArea = ui.detailsContainerSingle;
        switch (snapshot.cardType) {
        case Korvanel::InputCard:
            title = QStringLiteral("Korvanel Input Card - Serial Number %1");
            break;
        case Korvanel::OutputCard:
            title = QStringLiteral("Korvanel Output Card - Serial Number %1");
            break;
        case Korvanel::DmtKebo730:
            title = QStringLiteral("DMT-KEBO 730 - Serial Number %1");
            page = ui.tabsPage;
            scrollArea = ui.detailsContainerTabbed;
            break;
        case Korvanel::DmtKebo61F3X:
            title = QStringLiteral("DMT-KEBO-61F3X - Serial Number %1");
            break;
        default:
            throw std::runtime_error("invalid card type");
        }
        m_detailsScrollArea = scrollArea;
        if (snapshot.cardType == Korvanel::InputCard)
            m_details = new InputCardDetailsWidget(m_modbus, scrollArea);
        else
            m_details = new OutputCardDetailsWidget(m_modbus, snapshot.cardType, scrollArea);
        m_details->installEventFilter(this);
        // Its rows are made and shown before it is: a row shown in a shown widget lays out every
        // layout up to the window, one row after another.
        m_details->UpdateFromSnapshot(snapshot);
        ui.stackedWidget->setCurrentWidget(page);
        scrollArea->setWidget(m_details);
        ui.titleLabel->setText(title.arg(snapshot.serialNumber));
        ui.hardwareRevisionLabel->setText(QString::number(snapshot.hardwareRevision));
    }

    ui.firmwareVersionLabel->setText(
        QString::fromLatin1(snapshot.versionText.data(), static_cast<qsizetype>(snapshot.versionText.size())) +
        QStringLiteral(" - ") + (snapshot.calibrated ? QString() : QStringLiteral("NOT ")) +
        QStringLiteral("calibrated"));
    ui.supplyVoltageLabel->setText(QString::number(snapshot.supplyVoltage, 'f', 1));
    ui.healthyLabel->setText(snapshot.healthy ? QStringLiteral("HEALTHY") : QStringLiteral("FAULT"));
    if (!first)
        m_details->UpdateFromSnapshot(snapshot);
    if (!m_rowsWatched) { // the rows are made by the first snapshot
        m_rowsWatched = true;
        // A row the user changed is laid out up to the window, once, before it is painted.
        for (IoPointWidget* row : m_details->findChildren<IoPointWidget*>())
            connect(row, &IoPointWidget::ChangedByTheUser, this, &KorvanelCardWidget::LayOutUpToTheWindow);
    }
    LayOutUpToTheWindow();
}

void KorvanelCardWidget::LayOutUpToTheWindow()
{
    PendingLayouts::Run(this);
}

bool KorvanelCardWidget::eventFilter(QObject* watched, QEvent* event)
{
    // Seen before the rows are laid out again; their hints are already up to date.
    if (watched == m_details && event->type() == QEvent::LayoutRequest) {
        const int rowsWidth = RowsWidth();
        if (rowsWidth != m_rowsWidth) {
            m_rowsWidth = rowsWidth;
            emit RowsWidthChanged();
        }
    }
    return QWidget::eventFilter(watched, event);
}

QPoint KorvanelCardWidget::GetScrollPos() const
{
    return QPoint(m_detailsScrollArea->horizontalScrollBar()->value(),
                  m_detailsScrollArea->verticalScrollBar()->value());
}

void KorvanelCardWidget::SetScrollPos(const QPoint& pos)
{
    QScrollBar* bar = m_detailsScrollArea->verticalScrollBar();
    if (bar->maximum() < 1)
        m_pendingScrollPos = pos;
    else
        bar->setValue(pos.y());
}

int KorvanelCardWidget::GetCardType() const
{
    return m_details ? m_details->GetCardType() : 0;
}

int KorvanelCardWidget::WidthToShowRowsWhole() const
{
    const int least = minimumSizeHint().width();
    if (!m_details)
        return least;
    // The layouts give the window's smallest width with the area holding the rows beside a
    // vertical scroll bar, and the parameters table its columns: each of them adds the same room
    // around it, whatever its own width.
    const int frame = 2 * m_detailsScrollArea->frameWidth();
    const int areaWidth = RowsWidth() + m_detailsScrollArea->verticalScrollBar()->sizeHint().width() + frame;
    int width = std::max(least, areaWidth + RoomAround(m_detailsScrollArea));
    const int columnsWidth = ui.cardParamsWidget->WidthToShowColumnsWhole();
    if (columnsWidth > 0)
        width = std::max(width, columnsWidth + RoomAround(ui.cardParamsWidget));
    return width;
}

int KorvanelCardWidget::RowsWidth() const
{
    // The scroll area shows its widget without a horizontal bar down to this width.
    return m_details->minimumSizeHint().expandedTo(m_details->minimumSize()).width();
}

int KorvanelCardWidget::RoomAround(const QWidget* inner) const
{
    int room = 0;
    for (const QWidget* outer = inner->parentWidget(); outer; outer = outer->parentWidget()) {
        const QMargins frame = outer->contentsMargins();
        room += frame.left() + frame.right();
        // A stacked layout shows its page on the whole of its widget, whatever its margins.
        const QLayout* layout = outer->layout();
        if (layout && !qobject_cast<const QStackedLayout*>(layout)) {
            const QMargins margins = layout->contentsMargins();
            room += margins.left() + margins.right();
        }
        if (const auto* tabs = qobject_cast<const QTabWidget*>(outer)) {
            // The panel around the pages, as the tab widget asks the style for it.
            QStyleOptionTabWidgetFrame option;
            option.initFrom(tabs);
            room += tabs->style()->sizeFromContents(QStyle::CT_TabWidget, &option, QSize(0, 0), tabs).width();
        }
        if (outer == this)
            break;
    }
    return room;
}

void KorvanelCardWidget::scrollRangeChanged(int, int)
{
    // A kept position is applied once, when the details first get a range.
    QScrollBar* bar = m_detailsScrollArea->verticalScrollBar();
    if (bar->maximum() > 0 && m_pendingScrollPos.y() != 0) {
        bar->setValue(m_pendingScrollPos.y());
        m_pendingScrollPos.setY(0);
    }
}

void KorvanelCardWidget::SaveCardConfigToFile()
{
    try {
        Bytes config;
        {
            ScopedWaitCursor waitCursor;
            KorvanelCommsCommon comms(m_modbus);
            config = comms.ReadConfig().get();
        }
        const QString filename =
            QFileDialog::getSaveFileName(this, QStringLiteral("Enter filename to save config to"), QString(),
                                         ConfigFileFilter, nullptr, QFileDialog::ReadOnly);
        if (filename.isEmpty())
            return;
        if (!WriteWholeFile(filename, config))
            ShowBox(QMessageBox::Warning, QStringLiteral("Cannot write to file: ") + filename, this);
    } catch (const std::exception& e) {
        ShowBox(QMessageBox::Warning, QStringLiteral("Failed to save card configuration: ") + ErrorText(e), this);
    }
}

void KorvanelCardWidget::SetCardConfigFromFile()
{
    const QString filename =
        QFileDialog::getOpenFileName(this, QStringLiteral("Choose file"), QString(), ConfigFileFilter);
    if (filename.isEmpty())
        return;
    if (!AskYesNo(QStringLiteral(
                      "Proceeding will overwrite configuration data in the card, with the contents of the file:\n\n") +
                      filename + QStringLiteral("\n\nAre you sure?"),
                  this))
        return;
    DoSetCardConfig(filename);
}

void KorvanelCardWidget::DoSetCardConfig(QString filename)
{
    try {
        {
            ScopedWaitCursor waitCursor;
            const Bytes config = ReadConfigFile(filename);
            KorvanelCommsCommon comms(m_modbus);
            comms.WriteConfig(config).get();
        }
        ShowBox(QMessageBox::Information,
                QStringLiteral("Card configuration successfully updated.\n\nAll displayed data will now be refreshed."),
                this);
        // Not handled here: it passes on to the main window, whose F5 reads the card again.
        QCoreApplication::postEvent(this,
                                    new QKeyEvent(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier, QString(), false, 1));
    } catch (const std::exception& e) {
        ShowBox(QMessageBox::Warning, QStringLiteral("Failed to update card configuration: ") + ErrorText(e), this);
    }
}
