#include "tests/support/TemporaryHome.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

// Slots are delivered through the event loop, so every test runs with an application object.
int main(int argc, char** argv)
{
    const TemporaryHome home;
    testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
