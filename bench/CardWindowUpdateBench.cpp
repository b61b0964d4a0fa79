// Time from a snapshot to the card window showing it: the update and the repaint, for the
// simulated type-4 card (48 rows).
#include "bench/BenchAppHeaders.h"
#include "bench/BenchGuiSettings.h"
#include "bench/BenchGuiSettle.h"
#include "bench/BenchReport.h"
#include "card/KorvanelSnapshotGatherer.h"
#include "card/sim/BEXOCardSimulator.h"
#include "comms/modbus/ModbusMasterDatalink.h"

#include <QApplication>
#include <QTemporaryDir>

int main(int argc, char** argv)
{
    QTemporaryDir scratch;
    UseOffscreenScratchSettings(scratch.path());
    QApplication app(argc, argv);

    BEXOCardSimulator card;
    ModbusMasterDatalink modbus(&card);
    CardSnapshot snapshot;
    {
        KorvanelSnapshotGatherer gatherer(&modbus);
        boost::future<void> done = gatherer.RefreshSnapshot();
        if (done.wait_for(boost::chrono::seconds(30)) != boost::future_status::ready) {
            std::cerr << "no snapshot\n";
            return 1;
        }
        done.get();
        snapshot = gatherer.snapshot;
    }

    KorvanelCardWidget window(&modbus, nullptr);
    window.resize(600, 700);
    window.show();
    window.UpdateFromSnapshot(snapshot);
    // Every row laid out and the window painted at its size before anything is measured.
    GuiSettler settler;
    settler.Settle();

    // Every update changes every value, as a live card does.
    int step = 0;
    auto nextValues = [&]() {
        ++step;
        for (float& value : snapshot.values.inputs)
            value = static_cast<float>(step % 100) * 0.25f;
        for (float& value : snapshot.values.outputs)
            value = static_cast<float>((step + 50) % 100) * 0.25f;
        snapshot.supplyVoltage = 23.0f + static_cast<float>(step % 20) * 0.1f;
        snapshot.healthy = step % 2 == 0;
    };
    ReportThreadWork(
        "card window update from a snapshot (type 4, 48 rows), texts only",
        [&]() {
            nextValues();
            window.UpdateFromSnapshot(snapshot);
        },
        500);
    settler.Settle();
    // Up to the pixels: the layouts the new texts ask for and the paints of what changed, until
    // the window has settled.
    int paints = 0;
    int updates = 0;
    ReportThreadWork(
        "card window update from a snapshot (type 4, 48 rows), shown",
        [&]() {
            nextValues();
            window.UpdateFromSnapshot(snapshot);
            paints += settler.Settle();
            ++updates;
        },
        500);
    Report("card window update from a snapshot (type 4, 48 rows), paint events per update",
           static_cast<double>(paints) / updates, "paints");
    // The worst case: the whole window painted again.
    ReportThreadWork(
        "card window update from a snapshot (type 4, 48 rows), whole window repainted",
        [&]() {
            nextValues();
            window.UpdateFromSnapshot(snapshot);
            settler.Settle();
            window.repaint();
        },
        500);
    return 0;
}
