#pragma once

#include <QDir>
#include <QString>
#include <QWidget>

// Pictures for a person to look at are written only when KORVANEL_SHOTS_DIR names a folder.
inline QString ShotsFolder()
{
    return qEnvironmentVariable("KORVANEL_SHOTS_DIR");
}

// The widget's picture as `fileName` in the pictures folder, made if missing; false only when
// the picture could not be written. Without the variable it writes nothing.
inline bool SaveShot(QWidget* widget, const QString& fileName)
{
    const QString folder = ShotsFolder();
    if (folder.isEmpty())
        return true;
    QDir().mkpath(folder);
    return widget->grab().save(QDir(folder).filePath(fileName));
}
