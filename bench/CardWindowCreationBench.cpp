// Time from a card's first snapshot to its card window shown at its size: the window made and
// filled, sized to its rows, shown and settled, for each card type filled as users fill cards.
#include "bench/BenchAppHeaders.h"
#include "bench/BenchGuiSettings.h"
#include "bench/BenchGuiSettle.h"
#include "bench/BenchReport.h"
#include "card/KorvanelCardType.h"
#include "card/KorvanelSnapshotGatherer.h"
#include "comms/modbus/ModbusMasterDatalink.h"
#include "tests/app/support/FullContentCard.h"

#include <QApplication>
#include <QMainWindow>
#include <QTemporaryDir>
#include <algorithm>
#include <string>

namespace {

constexpr int WarmUps = 3;
constexpr int Samples = 15;
// The program's card window size when no size is stored.
constexpr int DefaultWidth = 700;
constexpr int DefaultHeight = 700;

bool Gather(ModbusMasterDatalink& modbus, CardSnapshot& snapshot)
{
    KorvanelSnapshotGatherer gatherer(&modbus);
    boost::future<void> done = gatherer.RefreshSnapshot();
    if (done.wait_for(boost::chrono::seconds(60)) != boost::future_status::ready)
        return false;
    done.get();
    snapshot = gatherer.snapshot;
    return true;
}

// One card window made from the snapshot in a main window, as the program makes it when a card
// answers, until the window is shown at its size and settled.
void CreateOnce(ModbusMasterDatalink& modbus, const CardSnapshot& snapshot, GuiSettler& settler)
{
    QMainWindow window;
    auto* card = new KorvanelCardWidget(&modbus, &window);
    window.setCentralWidget(card);
    card->UpdateFromSnapshot(snapshot);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    window.resize(std::max(DefaultWidth, card->WidthToShowRowsWhole()), DefaultHeight);
    window.show();
    settler.Settle();
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir scratch;
    UseOffscreenScratchSettings(scratch.path());
    QApplication app(argc, argv);
    GuiSettler settler;

    for (const int cardType :
         {Korvanel::InputCard, Korvanel::OutputCard, Korvanel::DmtKebo730, Korvanel::DmtKebo61F3X}) {
        const auto card = FullContentCard::Make(cardType);
        ModbusMasterDatalink modbus(card.get());
        CardSnapshot snapshot;
        if (!Gather(modbus, snapshot)) {
            std::cerr << "no snapshot of card type " << cardType << '\n';
            return 1;
        }
        const std::string name = "card window creation, shown at its size (type " + std::to_string(cardType) + ", " +
            std::to_string(snapshot.numInputs + snapshot.numOutputs) + " rows, filled)";
        // The window is made and goes within each sample: its destruction is timed too.
        ReportThreadWork(
            name, [&]() { CreateOnce(modbus, snapshot, settler); }, Samples, WarmUps);
    }
    return 0;
}
