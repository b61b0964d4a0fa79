#pragma once

#include <QFile>
#include <QSettings>
#include <QString>
#include <QtGlobal>

// For the window benchmarks, before the application object is made: the offscreen platform unless
// another is chosen, and settings and file-dialog state under the scratch folder, never the user's.
inline void UseOffscreenScratchSettings(const QString& scratchPath)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(scratchPath));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, scratchPath);
}
