#include "app/core/EventLoopTrackingApp.h"
#include "tests/app/support/ApplicationFontCheck.h"
#include "tests/support/TemporaryHome.h"

#include <QFile>
#include <QSettings>
#include <gtest/gtest.h>

// The main window asks for its resets through the application object, so the tests run under it.
int main(int argc, char** argv)
{
    // The window's settings and the file dialogs' state: never the user's.
    const TemporaryHome home;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QFile::decodeName(home.ConfigPath().c_str()));
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
    EventLoopTrackingApp app(argc, argv);
    ApplicationFontCheck::Install();
    return RUN_ALL_TESTS();
}
