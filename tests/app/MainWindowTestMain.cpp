#include "app/EventLoopTrackingApp.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// The main window asks for its resets through the application object, so the tests run under it.
int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The window's settings and the file dialogs' state: never the user's.
    QTemporaryDir configHome;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome.path()));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, configHome.path());
    testing::InitGoogleTest(&argc, argv);
    EventLoopTrackingApp app(argc, argv);
    return RUN_ALL_TESTS();
}
