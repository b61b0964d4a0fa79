/*
 * Switches the card link between automatic and manual port choice, setting the port on the shared
 * AutoReconnectSerialComms, which both constructors require. SetUpForm checks the radio button
 * that matches the link's port while initialising is set. The toggles fired during setup then only
 * enable or disable the chooser button, without touching the link.
 */
#include "app/ports/SerialPortOptionsWidget.h"

#include "app/ports/SerialPortChooserDialog.h"
#include "comms/serial/AutoReconnectSerialComms.h"

#include <stdexcept>

SerialPortOptionsWidget::SerialPortOptionsWidget(IAutoReconnectSerialCommsFeedback* feedback, int initialPort,
                                                 QWidget* parent, const SerialDeviceRoots& roots)
    : QWidget(parent),
      comms(boost::shared_ptr<AutoReconnectSerialComms>(
          new AutoReconnectSerialComms(feedback, CardBaudRate, initialPort, roots))),
      roots(roots)
{
    if (!comms)
        throw std::runtime_error("m_comms == NULL");
    SetUpForm();
}

SerialPortOptionsWidget::SerialPortOptionsWidget(const boost::shared_ptr<AutoReconnectSerialComms>& comms,
                                                 QWidget* parent, const SerialDeviceRoots& roots)
    : QWidget(parent), comms(comms), roots(roots)
{
    if (!comms)
        throw std::runtime_error("comms == NULL");
    SetUpForm();
}

SerialPortOptionsWidget::~SerialPortOptionsWidget() = default;

void SerialPortOptionsWidget::SetUpForm()
{
    initialising = true;
    ui.setupUi(this);
    if (comms->GetPort() != 0)
        ui.manualSelectRadio->setChecked(true);
    else
        ui.autoSelectRadio->setChecked(true);
    initialising = false;
}

boost::shared_ptr<AutoReconnectSerialComms> SerialPortOptionsWidget::GetComms() const
{
    return comms;
}

void SerialPortOptionsWidget::on_autoSelectRadio_toggled(bool wantAuto)
{
    // This runs during setup too, so the button's state follows the checked radio button from the
    // start.
    ui.choosePortButton->setEnabled(!wantAuto);
    if (initialising)
        return;
    if (wantAuto)
        comms->SetAutomaticPort();
    else
        on_choosePortButton_clicked();
}

void SerialPortOptionsWidget::on_choosePortButton_clicked()
{
    int chosen = 0;
    {
        SerialPortChooserDialog chooser(comms->GetPort(), this, roots);
        if (chooser.exec() == QDialog::Accepted)
            chosen = chooser.GetChosenPort();
    }
    if (chosen != 0) {
        comms->SetPort(chosen);
        return;
    }
    // If the chooser is cancelled while the link has no fixed port, the radio returns to
    // automatic. If the link has a fixed port, the manual choice stands.
    if (comms->GetPort() == 0)
        ui.autoSelectRadio->setChecked(true);
}
