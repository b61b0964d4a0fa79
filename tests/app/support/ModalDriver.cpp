/*
 * Polls every 5 ms for the active modal widget from a timer that keeps firing inside nested modal
 * loops. Each newly active modal gets the next step, and the clock restarts after each step, so
 * the limit counts time without progress.
 */
#include "tests/app/support/ModalDriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

ModalDriver::ModalDriver(std::vector<Step> steps, int limitMs) : m_steps(std::move(steps)), m_limitMs(limitMs)
{
    connect(&m_timer, &QTimer::timeout, this, [this]() { Tick(); });
    m_timer.start(5);
    m_clock.start();
}

void ModalDriver::Tick()
{
    QWidget* modal = QApplication::activeModalWidget();
    // Past the limit, every tick closes whatever modal is up; a dialog is rejected so its exec
    // returns.
    if (m_clock.elapsed() > m_limitMs) {
        m_timedOut = true;
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else if (modal)
            modal->close();
        return;
    }
    // With no visible modal, the last one is forgotten, so the same widget shown again gets a
    // step.
    if (!modal || !modal->isVisible()) {
        m_actedOn = nullptr;
        return;
    }
    // A modal still up after its step gets no second step.
    if (modal == m_actedOn || AllStepsRan())
        return;
    m_actedOn = modal;
    // m_next advances before the step runs, so a modal the step opens in its own loop gets the
    // following step.
    m_steps[m_next++](modal);
    m_clock.restart();
}

void ModalDriver::Press(QWidget* modal, int standardButton)
{
    QAbstractButton* button = nullptr;
    if (auto* box = qobject_cast<QMessageBox*>(modal))
        button = box->button(static_cast<QMessageBox::StandardButton>(standardButton));
    else if (auto* buttons = modal->findChild<QDialogButtonBox*>())
        button = buttons->button(static_cast<QDialogButtonBox::StandardButton>(standardButton));
    // Without a matching button, the modal is closed instead.
    if (button)
        button->click();
    else
        modal->close();
}

void ModalDriver::SetLineText(QWidget* modal, const QString& text)
{
    if (auto* edit = modal->findChild<QLineEdit*>())
        edit->setText(text);
}

QString ModalDriver::LineText(QWidget* modal)
{
    auto* edit = modal->findChild<QLineEdit*>();
    return edit ? edit->text() : QStringLiteral("<no line edit>");
}
