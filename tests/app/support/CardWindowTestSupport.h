#pragma once

#include "card/CardSnapshot.h"
#include "card/sim/BEXOCardSimulator.h"
#include "comms/modbus/ModbusMasterDatalink.h"
#include "tests/app/support/ModalDriver.h"
#include "tests/support/ConfigMemoryCard.h"
#include "tests/support/RecordingByteLink.h"

#include <QObject>
#include <QString>
#include <QWidget>
#include <gtest/gtest.h>
#include <vector>

class QKeyEvent;

// The simulated card (type 4, level 6) behind the real datalink, every frame recorded. The notes
// memory of the simulated card is process-wide: it is cleared on both ends of the rig's life.
struct SimulatedCardRig {
    SimulatedCardRig() { BEXOCardSimulator::ResetNotesMemory(); }
    ~SimulatedCardRig() { BEXOCardSimulator::ResetNotesMemory(); }
    BEXOCardSimulator card;
    RecordingByteLink link{card};
    ModbusMasterDatalink modbus{&link};
};

// A card that keeps a configuration, behind the real datalink.
struct ConfigCardRig {
    explicit ConfigCardRig(int cardType = 4, unsigned short level = 6) : card(cardType, level) {}
    ConfigMemoryCard card;
    RecordingByteLink link{card};
    ModbusMasterDatalink modbus{&link};
};

// A snapshot of a card of the type as the gatherer leaves it: every array sized by the type's
// point counts, one named profile (id 3, "0-10 Volts") on every point, and the Digital profile.
CardSnapshot MakeSnapshot(int cardType, unsigned firmwareLevel = 6);
// One real gather of the card behind the datalink; throws when it fails or takes over 20 s.
CardSnapshot GatherSnapshot(ModbusMasterDatalink& modbus);

// The named child, failing the test when there is none.
template <typename T>
T* Child(QObject* parent, const char* name)
{
    T* child = parent->findChild<T*>(QString::fromLatin1(name));
    if (!child)
        ADD_FAILURE() << "no child " << name;
    return child;
}

// A parent window that records the key presses its children pass on.
class KeyRecordingHost : public QWidget {
public:
    std::vector<int> keys;
    std::vector<Qt::KeyboardModifiers> modifiers;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// Runs `run` with the steps driving its modal dialogs; false (with a test failure) unless every
// step ran in time.
template <typename Run>
bool DriveModals(std::vector<ModalDriver::Step> steps, Run run)
{
    ModalDriver driver(std::move(steps));
    run();
    const bool ok = driver.AllStepsRan() && !driver.TimedOut();
    return ok;
}

// A step that keeps the message box's text (empty when the modal is no message box) and
// presses the button.
ModalDriver::Step TakeBoxText(QString* text, int button);

// Whether the paint `widget` is sent now goes into its window's store, for the screen: one that
// goes elsewhere makes a picture (QWidget::render, a picture painted ahead of a page).
bool PaintsOnScreen(QWidget* widget);
// Whether the modal widget is a message box with that icon.
bool IsBox(QWidget* modal, int icon);
