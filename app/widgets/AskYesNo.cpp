/*
 * Asks a modal yes-or-no question, shows its text as plain text and makes No the default button.
 */
#include "app/widgets/AskYesNo.h"

#include <QMessageBox>

bool AskYesNo(const QString& text, QWidget* parent)
{
    QMessageBox box(QMessageBox::Question, QString(), text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(QMessageBox::No);
    box.setTextFormat(Qt::PlainText);
    return box.exec() == QMessageBox::Yes;
}
