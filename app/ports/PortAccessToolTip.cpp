/*
 * Builds a multi-line tooltip from the ports that could not be opened. It gives one line per port
 * with its COM number, device path and reason, then one closing line on how to gain access.
 */
#include "app/ports/PortAccessToolTip.h"

#include <QFile>
#include <QStringList>

namespace {

QString Reason(int errorNumber)
{
    // Only EPERM gets its own wording; every other error number reads as "permission denied".
    return errorNumber == EPERM ? QStringLiteral("operation not permitted") : QStringLiteral("permission denied");
}

} // namespace

QString PortAccessToolTip(const std::vector<DeniedSerialPort>& denied)
{
    if (denied.empty())
        return QString();
    QStringList lines;
    for (const DeniedSerialPort& port : denied) {
        lines << QStringLiteral("COM%1 (%2) cannot be opened: %3.")
                     .arg(QString::number(port.portNumber), QFile::decodeName(port.devicePath.c_str()),
                          Reason(port.errorNumber));
    }
    // On Debian the serial devices belong to the dialout group.
    lines << QStringLiteral(
        "Add your user to the dialout group (sudo usermod -aG dialout $USER), then log out and back in.");
    return lines.join(QLatin1Char('\n'));
}
