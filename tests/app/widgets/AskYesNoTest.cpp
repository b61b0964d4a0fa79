/*
 * Tests AskYesNo and ClickableLabel. AskYesNo is run under a ModalDriver whose single step checks
 * the message box it opens and answers it in one of four ways. ClickableLabel is clicked with each
 * mouse button through its window's QWindow, and a signal spy counts Clicked.
 */
#include "app/widgets/AskYesNo.h"

#include "app/widgets/ClickableLabel.h"
#include "tests/app/support/ModalDriver.h"

#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

TEST(AskYesNoTest, NoIsTheDefaultAndOnlyYesSaysYes)
{
    struct Case {
        const char* name;
        std::function<void(QMessageBox*)> answer;
        bool expected;
    };
    // The Enter case shows that No is the default button, and the Escape case shows that closing
    // the box also counts as no.
    const Case cases[] = {
        {"Enter takes the default", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); }, false},
        {"Yes", [](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); }, true},
        {"No", [](QMessageBox* box) { box->button(QMessageBox::No)->click(); }, false},
        {"closed", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); }, false},
    };
    QWidget parent;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An ASSERT inside the step returns only from the step, and AskYesNo then stays blocked
        // until the driver gives up.
        ModalDriver driver({[&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->text(), "Reset all long-term statistics?");
            EXPECT_TRUE(box->windowTitle().isEmpty());
            EXPECT_EQ(box->parentWidget(), &parent);
            EXPECT_EQ(box->buttons().size(), 2);
            // defaultButton() returns a QPushButton*, so it is cast to compare with button(),
            // which returns a QAbstractButton*.
            EXPECT_EQ(static_cast<QAbstractButton*>(box->defaultButton()), box->button(QMessageBox::No));
            c.answer(box);
        }});
        EXPECT_EQ(AskYesNo("Reset all long-term statistics?", &parent), c.expected);
        // Confirms that the box was shown and that the step answered it, rather than AskYesNo
        // returning without asking.
        EXPECT_TRUE(driver.AllStepsRan());
    }
}

TEST(ClickableLabelTest, OnlyALeftPressThroughTheWindowEmitsClicked)
{
    QWidget window;
    auto* label = new ClickableLabel(&window);
    label->setText("Pump 3");
    label->setGeometry(10, 10, 80, 20);
    window.resize(120, 60);
    window.show();
    // The click must go to a mapped, exposed window, or it is not delivered.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(label->cursor().shape(), Qt::PointingHandCursor);

    QSignalSpy clicked(label, &ClickableLabel::Clicked);
    // The label's geometry is relative to its parent, the window itself, so its centre is already
    // in the QWindow's coordinates.
    const QPoint at = label->geometry().center();
    const struct {
        Qt::MouseButton button;
        int expected;
    } cases[] = {{Qt::RightButton, 0}, {Qt::MiddleButton, 0}, {Qt::LeftButton, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        // The spy is cleared for each button, so the count belongs to that button alone.
        clicked.clear();
        QTest::mouseClick(window.windowHandle(), c.button, Qt::NoModifier, at);
        EXPECT_EQ(clicked.count(), c.expected);
    }
}

} // namespace
