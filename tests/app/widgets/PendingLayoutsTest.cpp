#include "app/widgets/PendingLayouts.h"

#include "tests/app/support/CutTexts.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// Counts the layout requests it is sent, as an object that is not a widget (a graphics layout's
// item) takes them.
class LayoutRequestTaker : public QObject {
public:
    int taken = 0;

protected:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::LayoutRequest)
            ++taken;
        return QObject::event(event);
    }
};

// A text deep down a window's layouts reaches its top, one layout a pass, in the run; another
// window and an object not a widget are left their requests for the event loop.
TEST(PendingLayouts, RunsTheWholeDepthOfItsWindowAndKeepsTheOthersRequests)
{
    constexpr int Depth = 24;
    QWidget window;
    QWidget* level = &window;
    for (int depth = 0; depth < Depth; ++depth) {
        auto* inner = new QWidget;
        // Each level as wide as its hint: only a layout laid out again gives it the new width.
        (new QVBoxLayout(level))->addWidget(inner, 0, Qt::AlignLeft);
        level = inner;
    }
    auto* deepText = new QLabel(QStringLiteral("short"));
    (new QVBoxLayout(level))->addWidget(deepText, 0, Qt::AlignLeft);
    window.resize(900, 200);
    QWidget other;
    auto* otherText = new QLabel(QStringLiteral("short"), &other);
    (new QVBoxLayout(&other))->addWidget(otherText);
    window.show();
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window) && QTest::qWaitForWindowExposed(&other));
    SettleLayouts();
    LayoutRequestTaker taker;

    const QString longText = QStringLiteral("a text that every level above it has to make room for");
    deepText->setText(longText);
    otherText->setText(longText);
    QCoreApplication::postEvent(&taker, new QEvent(QEvent::LayoutRequest));
    const QSize otherTextSize = otherText->size();
    PendingLayouts::Run(&window);
    EXPECT_GE(deepText->width(), deepText->fontMetrics().horizontalAdvance(longText));
    EXPECT_EQ(otherText->size(), otherTextSize) << "another window was laid out";
    EXPECT_EQ(taker.taken, 0) << "an object not a widget was sent its request";
    SettleLayouts();
    EXPECT_GE(otherText->width(), otherText->fontMetrics().horizontalAdvance(longText))
        << "another window lost its turn";
    EXPECT_EQ(taker.taken, 1) << "an object not a widget lost its request";
}

} // namespace
