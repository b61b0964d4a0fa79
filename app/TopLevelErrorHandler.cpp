#include "app/TopLevelErrorHandler.h"

#include <QMessageBox>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>

void TopLevelErrorHandler::ShowCriticalBox(const QString& errorText)
{
    const QString text = QStringLiteral("Unexpected critical error: ") + errorText;
    qCritical().noquote() << text;
    QMessageBox box(QMessageBox::Critical, QString(), text, QMessageBox::Ok, nullptr);
    box.setTextFormat(Qt::PlainText); // error texts may carry card texts
    box.exec();
}

void TopLevelErrorHandler::ShowAndExit(const QString& errorText)
{
    ShowCriticalBox(errorText);
    std::fflush(nullptr);
    // No unwinding and no destructors: the error may have left any object half-changed, and
    // nothing may be written to the card after it.
    std::_Exit(ExitCode);
}
