#pragma once

#include "platform/SerialDeviceRoots.h"
#include "ui_SerialPortOptionsWidget.h"

#include <QWidget>
#include <boost/shared_ptr.hpp>

class AutoReconnectSerialComms;
class IAutoReconnectSerialCommsFeedback;

// The "Serial port setup" box: automatic or manual choice of the card's port. It shows only the
// mode; the link's state is the main window's status text.
class SerialPortOptionsWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int CardBaudRate = 115200;

    // Creates the card link on initialPort (0 automatic).
    SerialPortOptionsWidget(IAutoReconnectSerialCommsFeedback* feedback, int initialPort, QWidget* parent,
                            const SerialDeviceRoots& roots = SerialDeviceRoots());
    // Over an existing link, whose mode it shows.
    SerialPortOptionsWidget(const boost::shared_ptr<AutoReconnectSerialComms>& comms, QWidget* parent,
                            const SerialDeviceRoots& roots = SerialDeviceRoots());
    ~SerialPortOptionsWidget() override;

    boost::shared_ptr<AutoReconnectSerialComms> GetComms() const;

private slots:
    void on_autoSelectRadio_toggled(bool wantAuto);
    void on_choosePortButton_clicked();

private:
    void SetUpForm();

    Ui_SerialPortOptionsWidget ui;
    // While the constructor sets the radio buttons, their signals change nothing.
    bool initialising = true;
    boost::shared_ptr<AutoReconnectSerialComms> comms;
    SerialDeviceRoots roots;
};
