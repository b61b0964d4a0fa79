#pragma once

#include "platform/SerialDeviceRoots.h"
#include "ui_SerialPortChooserDialog.h"

#include <QDialog>

// A small modal list of the present COM ports, kept up to date while it is open, from which the
// user picks the card's port. Ports in use are listed too: nothing is opened to test them. The
// dialog is as wide as its longest entry, within the screen.
class SerialPortChooserDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int RefreshIntervalMs = 300;

    // initialPort: the port to preselect, 0 (or less) for the first one. Enumeration errors
    // propagate to the caller.
    SerialPortChooserDialog(int initialPort, QWidget* parent, const SerialDeviceRoots& roots = SerialDeviceRoots());

    // The confirmed port; read it after exec() returned Accepted.
    int GetChosenPort() const { return chosenPort; }

public slots:
    void PopulatePortsListWidget();

private slots:
    void on_okButton_pressed();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FillPortsList(int wantedPort);
    // Widens the dialog, within the screen, to show its longest entry whole.
    void GrowToLongestEntry();
    // No wider than the screen, and on it.
    void KeepWithinScreen();
    // The selected item's COM number, 0 unless exactly one item is selected.
    int GetSelectedPort() const;

    Ui_SerialPortChooserDialog ui;
    int chosenPort = 0;
    int fittedWidth = 0; // the dialog's width for the longest entry so far
    SerialDeviceRoots roots;
};
