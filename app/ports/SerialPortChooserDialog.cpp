/*
 * Lists the present serial ports in a dialog and refills the list every RefreshIntervalMs, keeping
 * the selected port selected. It accepts only when exactly one port is selected. Each fill
 * enumerates the ports, stores each entry's COM number under Qt::UserRole and widens the dialog
 * for its longest entry, never narrowing it. KeepWithinScreen then fits the frame to the screen's
 * available width and, once shown, moves the dialog back onto the screen.
 */
#include "app/ports/SerialPortChooserDialog.h"

#include "app/ports/PortEntryDelegate.h"
#include "comms/serial/EnumerateSerialPorts.h"

#include <QListWidgetItem>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <algorithm>
#include <vector>

namespace {

// The form's size, now the least the dialog takes.
constexpr QSize SmallestSize(220, 160);

} // namespace

SerialPortChooserDialog::SerialPortChooserDialog(int initialPort, QWidget* parent, const SerialDeviceRoots& roots)
    : QDialog(parent, Qt::WindowStaysOnTopHint), roots(roots)
{
    ui.setupUi(this);
    // In each dimension, the larger of the form's size and the layout's minimum becomes the least
    // size.
    setMinimumSize(SmallestSize.expandedTo(layout()->totalMinimumSize()));
    ui.portsList->setItemDelegate(new PortEntryDelegate(ui.portsList));
    ui.portsList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FillPortsList(initialPort);
    auto* refreshTimer = new QTimer(this);
    connect(refreshTimer, &QTimer::timeout, this, &SerialPortChooserDialog::PopulatePortsListWidget);
    refreshTimer->start(RefreshIntervalMs);
}

void SerialPortChooserDialog::FillPortsList(int wantedPort)
{
    // A negative port counts as 0, which selects the first entry.
    if (wantedPort < 0)
        wantedPort = 0;
    ui.portsList->clear();
    std::vector<SerialPortInfo> ports;
    EnumerateSerialPorts(ports, false, roots);

    // With no ports, a placeholder entry without a port number stands in, and the list and OK stay
    // disabled.
    if (ports.empty()) {
        ui.portsList->addItem(QStringLiteral("No ports found"));
        ui.portsList->setEnabled(false);
        ui.okButton->setEnabled(false);
        return;
    }

    for (std::size_t i = 0; i < ports.size(); ++i) {
        auto* item = new QListWidgetItem(QString::fromStdWString(ports[i].friendlyName), ui.portsList);
        item->setData(Qt::UserRole, ports[i].portNumber);
        // A wanted port that is not present leaves nothing selected; with 0, the first entry is
        // selected.
        if (wantedPort != 0 ? ports[i].portNumber == wantedPort : i == 0)
            item->setSelected(true);
    }
    ui.portsList->setEnabled(true);
    ui.okButton->setEnabled(true);
    GrowToLongestEntry();
}

void SerialPortChooserDialog::GrowToLongestEntry()
{
    int entries = 0;
    for (int i = 0; i < ui.portsList->count(); ++i)
        entries = std::max(entries, PortEntryDelegate::EntryWidth(ui.portsList, ui.portsList->item(i)->text()));
    // Room for a vertical scroll bar too, so that the entries stay whole when many ports come.
    const QMargins margins = layout()->contentsMargins();
    const int needed = margins.left() + 2 * ui.portsList->frameWidth() + entries +
        style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, ui.portsList) + margins.right();
    // Only a longer entry than those fitted so far widens the dialog: a port going, or the
    // 300 ms refresh, never undoes the size the user gave it.
    if (needed <= fittedWidth)
        return;
    fittedWidth = needed;
    if (needed > width())
        resize(needed, height());
    KeepWithinScreen();
}

void SerialPortChooserDialog::KeepWithinScreen()
{
    const QRect available = screen()->availableGeometry();
    // The client width becomes the available width less what the frame adds, so that the whole
    // frame fits.
    const int frame = frameGeometry().width() - width();
    if (frameGeometry().width() > available.width())
        resize(available.width() - frame, height());
    if (!isVisible())
        return;
    const QRect outer = frameGeometry();
    // Sticking out on the right, the dialog moves left by the overhang but not past the screen's
    // left edge; sticking out on the left, it moves right by the overhang.
    if (outer.right() > available.right())
        move(std::max(available.left(), x() - (outer.right() - available.right())), y());
    else if (outer.left() < available.left())
        move(x() + available.left() - outer.left(), y());
}

void SerialPortChooserDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Its frame is known now.
    KeepWithinScreen();
}

int SerialPortChooserDialog::GetSelectedPort() const
{
    const QList<QListWidgetItem*> selected = ui.portsList->selectedItems();
    if (selected.size() != 1)
        return 0;
    return selected.front()->data(Qt::UserRole).toInt();
}

void SerialPortChooserDialog::PopulatePortsListWidget()
{
    // With nothing selected, the refill selects the first entry; a selected port that has gone
    // leaves nothing selected.
    FillPortsList(GetSelectedPort());
}

void SerialPortChooserDialog::on_okButton_pressed()
{
    const int selected = GetSelectedPort();
    // OK with nothing selected does nothing, and the dialog stays open.
    if (selected == 0)
        return;
    chosenPort = selected;
    accept();
}
