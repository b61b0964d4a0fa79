#pragma once

#include <QFont>
#include <gtest/gtest.h>

// Fails a test that leaves the application's font other than it found it, and puts the font back,
// so that the tests after it run at the font they expect: one test's larger font would otherwise
// size every window after it.
class ApplicationFontCheck : public testing::EmptyTestEventListener {
public:
    // Adds the check to the program's listeners; the application must exist.
    static void Install();

    void OnTestStart(const testing::TestInfo& test) override;
    void OnTestEnd(const testing::TestInfo& test) override;

private:
    QFont m_atStart;
};
