#include "tests/app/support/ApplicationFontCheck.h"

#include <QApplication>
#include <memory>

void ApplicationFontCheck::Install()
{
    // The listeners own what they hold.
    testing::UnitTest::GetInstance()->listeners().Append(std::make_unique<ApplicationFontCheck>().release());
}

void ApplicationFontCheck::OnTestStart(const testing::TestInfo&)
{
    m_atStart = QApplication::font();
}

void ApplicationFontCheck::OnTestEnd(const testing::TestInfo&)
{
    const QFont left = QApplication::font();
    if (left == m_atStart)
        return;
    // Listeners hear of a test's end before the printer does, so this still fails the test.
    ADD_FAILURE() << "the test left the application's font at " << left.toString().toStdString() << " (it found "
                  << m_atStart.toString().toStdString() << ")";
    QApplication::setFont(m_atStart);
}
