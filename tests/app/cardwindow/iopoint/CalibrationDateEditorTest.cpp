/*
 * Drives the calibration-date editor of one input row on a simulated card as a user would. A click
 * on the date field opens a modal, and a ModalDriver step records the editor's display format and
 * text, then either types digits and confirms or cancels when given none. The test checks that the
 * typed date reaches the field and that the editor reopens on that date.
 */
#include "app/cardwindow/iopoint/IoPointWidget.h"
#include "card/KorvanelSnapshotGatherer.h"
#include "card/sim/BEXOCardSimulator.h"
#include "comms/modbus/ModbusMasterDatalink.h"
#include "tests/app/support/ModalDriver.h"

#include <QDateEdit>
#include <QDialogButtonBox>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// What the calibration-date editor showed when it opened.
struct EditorSeen {
    QString displayFormat;
    QString text;
};

// Types the date into the editor, day, month and year, as the user would, and confirms it.
ModalDriver::Step TypeDate(EditorSeen* seen, const QString& digits)
{
    // The step runs while the modal is open, so ASSERT_NE here returns only from the step, not
    // from the test.
    return [=](QWidget* modal) {
        auto* edit = modal->findChild<QDateEdit*>();
        ASSERT_NE(edit, nullptr);
        *seen = {edit->displayFormat(), edit->text()};
        // When the environment variable is set, a screenshot of the editor is saved there before
        // anything is typed.
        const QString dir = qEnvironmentVariable("KORVANEL_SHOTS_DIR");
        if (!dir.isEmpty())
            modal->grab().save(dir + QStringLiteral("/calibration-date-editor.png"));
        if (digits.isEmpty()) {
            ModalDriver::Press(modal, QDialogButtonBox::Cancel);
            return;
        }
        edit->setFocus();
        // Typing starts in the day section, so with the format dd / MM / yyyy the digits 25122023
        // fill day 25, month 12 and year 2023 in turn.
        edit->setSelectedSection(QDateTimeEdit::DaySection);
        QTest::keyClicks(edit, digits);
        ModalDriver::Press(modal, QDialogButtonBox::Ok);
    };
}

// The editor shows the date as its field does, and takes it typed that way.
TEST(CalibrationDateEditor, ShowsTheDateAsItsFieldDoes)
{
    // The static notes memory is reset before and after, so this test neither sees nor leaves
    // notes from other simulator instances.
    BEXOCardSimulator::ResetNotesMemory();
    BEXOCardSimulator card;
    ModbusMasterDatalink modbus(&card);
    KorvanelSnapshotGatherer gatherer(&modbus);
    // get() waits for the first gather, so the row below is filled from the simulated card's data.
    gatherer.RefreshSnapshot().get();

    IoPointWidget row(&modbus, 0, 3, nullptr);
    row.UpdateFromSnapshot(gatherer.snapshot);
    // Emitting the link reveals the optional groups, and the calibration date group is one of
    // them.
    emit row.findChild<QLabel*>(QStringLiteral("showAllItemsLink"))->linkActivated(QString());
    row.show();
    auto* field = row.findChild<QLabel*>(QStringLiteral("calibDateLabel"));
    ASSERT_NE(field, nullptr);

    EditorSeen first;
    {
        ModalDriver driver({TypeDate(&first, QStringLiteral("25122023"))});
        QTest::mouseClick(field, Qt::LeftButton);
        EXPECT_TRUE(driver.AllStepsRan());
        EXPECT_FALSE(driver.TimedOut());
    }
    EXPECT_EQ(first.displayFormat, QStringLiteral("dd / MM / yyyy"));
    // With no date on the card, the editor opens on 01 / 01 / 2000.
    EXPECT_EQ(first.text, QStringLiteral("01 / 01 / 2000"));
    EXPECT_EQ(field->text(), QStringLiteral("25 / 12 / 2023"));

    EditorSeen again;
    {
        // An empty digit string makes the step cancel, so this second opening only records where
        // the editor starts.
        ModalDriver driver({TypeDate(&again, QString())});
        QTest::mouseClick(field, Qt::LeftButton);
        EXPECT_TRUE(driver.AllStepsRan());
    }
    EXPECT_EQ(again.text, field->text());
    BEXOCardSimulator::ResetNotesMemory();
}

} // namespace
