/*
 * Lets the user pick a serial port from a list that is rebuilt every RefreshIntervalMs, keeping
 * the current choice across rebuilds. FillPortsList enumerates the ports under the given roots,
 * stores each port number in its item's UserRole data and selects the wanted one. GetSelectedPort
 * reads that number back, and OK stores it in chosenPort and accepts.
 */
#include "app/SerialPortChooserDialog.h"

#include "comms/serial/EnumerateSerialPorts.h"

#include <QListWidgetItem>
#include <QTimer>
#include <vector>

SerialPortChooserDialog::SerialPortChooserDialog(int initialPort, QWidget* parent, const SerialDeviceRoots& roots)
    : QDialog(parent, Qt::WindowStaysOnTopHint), roots(roots)
{
    ui.setupUi(this);
    FillPortsList(initialPort);
    auto* refreshTimer = new QTimer(this);
    connect(refreshTimer, &QTimer::timeout, this, &SerialPortChooserDialog::PopulatePortsListWidget);
    refreshTimer->start(RefreshIntervalMs);
}

void SerialPortChooserDialog::FillPortsList(int wantedPort)
{
    if (wantedPort < 0)
        wantedPort = 0;
    ui.portsList->clear();
    std::vector<SerialPortInfo> ports;
    EnumerateSerialPorts(ports, false, roots);

    if (ports.empty()) {
        ui.portsList->addItem(QStringLiteral("No ports found"));
        ui.portsList->setEnabled(false);
        ui.okButton->setEnabled(false);
        return;
    }

    for (std::size_t i = 0; i < ports.size(); ++i) {
        auto* item = new QListWidgetItem(QString::fromStdWString(ports[i].friendlyName), ui.portsList);
        item->setData(Qt::UserRole, ports[i].portNumber);
        // A wanted port of 0 (negative ones become 0 above) selects the first port. A wanted port
        // that has gone selects nothing, so OK does nothing until the user picks again.
        if (wantedPort != 0 ? ports[i].portNumber == wantedPort : i == 0)
            item->setSelected(true);
    }
    ui.portsList->setEnabled(true);
    ui.okButton->setEnabled(true);
}

int SerialPortChooserDialog::GetSelectedPort() const
{
    const QList<QListWidgetItem*> selected = ui.portsList->selectedItems();
    // 0 means no choice; the "No ports found" item carries no number and also reads as 0.
    if (selected.size() != 1)
        return 0;
    return selected.front()->data(Qt::UserRole).toInt();
}

void SerialPortChooserDialog::PopulatePortsListWidget()
{
    FillPortsList(GetSelectedPort());
}

void SerialPortChooserDialog::on_okButton_pressed()
{
    const int selected = GetSelectedPort();
    if (selected == 0)
        return;
    chosenPort = selected;
    accept();
}
