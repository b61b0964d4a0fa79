/*
 * Renders rows of I/O point widgets from a simulated card into PNG files for a person to look at.
 * Values are first written to the card through the comms layer and read back into a snapshot by
 * the gatherer. Live values are then placed into the snapshot by hand. The rows are drawn three
 * ways: plain, with every item shown, and in the raw view. Last, a standalone row raises its
 * limits warning, which is saved too.
 */
#include "app/cardwindow/iopoint/IoPointWidget.h"
#include "app/core/HiddenKeySequences.h"
#include "app/core/KeyStateTracker.h"
#include "card/KorvanelCommsCommon.h"
#include "card/KorvanelSnapshotGatherer.h"
#include "card/sim/BEXOCardSimulator.h"
#include "comms/modbus/ModbusMasterDatalink.h"
#include "tests/app/support/IoPointTestSupport.h"
#include "tests/app/support/ModalDriver.h"
#include "tests/card/CardTestSupport.h"
#include "tests/support/ShotsFolder.h"

#include <QDir>
#include <QMessageBox>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// Renders rows of the simulated card for a person to look at; runs only when
// KORVANEL_SHOTS_DIR names the directory for the pictures.
TEST(IoPointShots, RowsOfTheSimulatedCard)
{
    const QString dir = ShotsFolder();
    if (dir.isEmpty())
        GTEST_SKIP() << "KORVANEL_SHOTS_DIR not set";
    // mkpath also creates any missing parent folders.
    QDir().mkpath(dir);

    // The notes memory is reset through a static call, so it is shared beyond this card object;
    // resetting it here and at the end keeps the note written below from mixing with other tests.
    BEXOCardSimulator::ResetNotesMemory();
    BEXOCardSimulator card;
    ModbusMasterDatalink modbus(&card);
    {
        KorvanelCommsCommon comms(&modbus);
        Take(comms.SetIoProfileId(Korvanel::Input, 1, 65535));
        Take(comms.SetIoPartNumber(Korvanel::Input, 0, "PT-4471-B"));
        Take(comms.SetCalibrationDate(Korvanel::Input, 0, Korvanel::Date{5, 3, 2014}));
        Take(comms.SetIoOffset(Korvanel::Input, 0, 0.25f));
        Take(comms.SetIoNote(Korvanel::Input, 0, "Supply air temperature, duct 3.\nSensor replaced after the flood."));
        // The label holds an ampersand and HTML tags, so the picture shows how such text is drawn.
        Take(comms.SetIoLabel(Korvanel::Output, 0,
                              "Damper actuator \xB5"
                              "A & <b>co</b>"));
        Take(comms.SetIoProfileId(Korvanel::Output, 0, 2));
        Take(comms.SetLowerLimit(Korvanel::Output, 0, -20));
        Take(comms.SetUpperLimit(Korvanel::Output, 0, 120));
    }
    KorvanelSnapshotGatherer gatherer(&modbus);
    Take(gatherer.RefreshSnapshot());
    CardSnapshot snapshot = gatherer.snapshot;
    snapshot.values.inputs = {21.37f, 1.0f, 7.5f};
    // resize pads the list with zeros up to 24 inputs, leaving the three set values first.
    snapshot.values.inputs.resize(24);
    snapshot.rawValues.inputs = {2048, 65535, 1234};
    snapshot.rawValues.inputs.resize(24);
    snapshot.values.outputs[0] = 42.5f;
    snapshot.rawValues.outputs[0] = 17408;
    snapshot.overrideValues[0] = 50.0f;
    snapshot.overrideActive[0] = true;
    // The texts tests expect 3725 s to show as "01 : 02 : 05" and 360000 s as "100 : 00 : 00".
    snapshot.longTermLowTimes[1] = 3725;
    snapshot.longTermHighTimes[1] = 360000;
    snapshot.longTermPulseCounts[1] = 1523;

    // showAll clicks each row's "show all" link, and raw holds Shift with the raw-view letter in
    // the shared key tracker; keys are released at both ends so no pressed state carries into the
    // next picture.
    const auto render = [&](const char* file, bool showAll, bool raw) {
        KeyStateTracker& keys = KeyStateTracker::Instance();
        keys.ReleaseAll();
        if (raw) {
            keys.Press(Qt::Key_Shift);
            keys.Press(HiddenKeySequences::RawViewLetter);
        }
        QWidget page;
        auto* layout = new QVBoxLayout(&page);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        for (auto [direction, index] : {std::pair{0, 0u}, {0, 1u}, {0, 2u}, {1, 0u}, {1, 1u}}) {
            auto* row = new IoPointWidget(&modbus, direction, index, &page);
            row->UpdateFromSnapshot(snapshot);
            if (showAll)
                emit Child<QLabel>(*row, "showAllItemsLink")->linkActivated(QString());
            layout->addWidget(row);
        }
        // The width is fixed at 900 and the height follows the rows' size hint, so the picture
        // holds every row exactly.
        page.resize(900, page.sizeHint().height());
        page.show();
        EXPECT_TRUE(page.grab().save(dir + "/" + file));
        keys.ReleaseAll();
    };
    render("iopoint-rows.png", false, false);
    render("iopoint-rows-all-items.png", true, false);
    render("iopoint-rows-raw.png", false, true);

    // Direction 1, index 0 is the output given limits of -20 to 120 and an active override above.
    IoPointWidget row(&modbus, 1, 0, nullptr);
    row.UpdateFromSnapshot(snapshot);
    row.show();
    // The single step saves the modal box, then closes it with Ok; AllStepsRan confirms that a box
    // did appear.
    ModalDriver driver({[&](QWidget* modal) {
        EXPECT_TRUE(modal->grab().save(dir + "/iopoint-limits-warning.png"));
        ModalDriver::Press(modal, QMessageBox::Ok);
    }});
    emit Child<QLabel>(row, "warningLabel")->linkActivated(QString());
    EXPECT_TRUE(driver.AllStepsRan());
    BEXOCardSimulator::ResetNotesMemory();
}

} // namespace
