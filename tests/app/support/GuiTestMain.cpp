#include "tests/app/support/ApplicationFontCheck.h"
#include "tests/support/TemporaryHome.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // The file dialogs keep their state in the settings: never the user's.
    const TemporaryHome home;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    ApplicationFontCheck::Install();
    return RUN_ALL_TESTS();
}
