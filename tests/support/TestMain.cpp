#include "tests/support/TemporaryHome.h"

#include <gtest/gtest.h>

// The main of every test program that has none of its own.
int main(int argc, char** argv)
{
    const TemporaryHome home;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
