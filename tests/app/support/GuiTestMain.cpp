#include "tests/app/support/ApplicationFontCheck.h"
#include "tests/support/TemporaryHome.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    const TemporaryHome home;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    ApplicationFontCheck::Install();
    return RUN_ALL_TESTS();
}
