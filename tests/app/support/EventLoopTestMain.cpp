#include "app/core/EventLoopTrackingApp.h"
#include "tests/app/support/FatalChild.h"
#include "tests/support/TemporaryHome.h"

#include <cstring>
#include <gtest/gtest.h>

// With --fatal-child <case> the program is the child of a fatal-path test instead.
int main(int argc, char** argv)
{
    const TemporaryHome home;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
    EventLoopTrackingApp app(argc, argv);
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], FatalChild::Flag) == 0)
            return FatalChild::Run(argv[i + 1]);
    }
    return RUN_ALL_TESTS();
}
