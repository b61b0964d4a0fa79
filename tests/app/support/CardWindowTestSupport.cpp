/*
 * Builds card snapshots for window tests, either by hand with every per-point array sized from the
 * type's input and output counts, or by one real gather over a datalink. It also supplies small
 * widget helpers: a key-logging host, a modal step that keeps a message box's text, an icon check
 * and a test of where a widget's paint goes.
 */
#include "tests/app/support/CardWindowTestSupport.h"

#include "card/KorvanelCardType.h"
#include "card/KorvanelSnapshotGatherer.h"
#include "tests/support/SnapshotSizing.h"

#include <QBackingStore>
#include <QKeyEvent>
#include <QMessageBox>
#include <stdexcept>

namespace {

// Both halves are replaced, so each array ends with exactly one element per point; for example, 8
// inputs and 4 outputs give 8 and 4 copies of value.
template <typename T>
void SizePair(IoVectorPair<T>& pair, unsigned inputs, unsigned outputs, const T& value)
{
    pair.inputs.assign(inputs, value);
    pair.outputs.assign(outputs, value);
}

} // namespace

CardSnapshot MakeSnapshot(int cardType, unsigned firmwareLevel)
{
    CardSnapshot s;
    const unsigned inputs = NumInputsForCardType(cardType);
    const unsigned outputs = NumOutputsForCardType(cardType);
    s.cardType = cardType;
    s.versionText = "2.9";
    s.firmwareVersion = firmwareLevel;
    s.hardwareRevision = 1;
    s.serialNumber = 1234;
    s.reg909 = 1;
    s.numInputs = inputs;
    s.numOutputs = outputs;
    s.scalingProfiles = boost::make_shared<ScalingProfileMap>();
    (*s.scalingProfiles)[3] = KorvanelScalingProfile{"0-10 Volts", "C26"};
    (*s.scalingProfiles)[65535] = KorvanelScalingProfile{"Digital", ""};
    SizePair(s.labels, inputs, outputs, std::string("Point"));
    SizePair(s.offsets, inputs, outputs, 0.0f);
    SizePair(s.profileIds, inputs, outputs, std::uint16_t(3));
    SizePair(s.lowerLimits, inputs, outputs, std::int16_t(0));
    SizePair(s.upperLimits, inputs, outputs, std::int16_t(100));
    SizePair(s.partNumbers, inputs, outputs, std::string());
    SizePair(s.calibrationDates, inputs, outputs, Korvanel::Date());
    SizePair(s.ioNotes, inputs, outputs, std::string());
    s.healthy = true;
    s.calibrated = true;
    s.supplyVoltage = 24.0f;
    // Raw values are filled only from firmware level 3 up; below that, rawValues keeps the
    // default-constructed state.
    if (firmwareLevel >= 3)
        SizePair(s.rawValues, inputs, outputs, std::uint16_t(2048));
    SizePair(s.values, inputs, outputs, 5.0f);
    SizeOverridesAndStatistics(s);
    return s;
}

CardSnapshot GatherSnapshot(ModbusMasterDatalink& modbus)
{
    KorvanelSnapshotGatherer gatherer(&modbus);
    boost::future<void> done = gatherer.RefreshSnapshot();
    // wait_for bounds the wait, and get() then rethrows any failure the gather stored in the
    // future.
    if (done.wait_for(boost::chrono::seconds(20)) != boost::future_status::ready)
        throw std::logic_error("no snapshot within 20 s");
    done.get();
    return gatherer.snapshot;
}

void KeyRecordingHost::keyPressEvent(QKeyEvent* event)
{
    keys.push_back(event->key());
    modifiers.push_back(event->modifiers());
}

ModalDriver::Step TakeBoxText(QString* text, int button)
{
    return [text, button](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        *text = box ? box->text() : QString();
        ModalDriver::Press(modal, button);
    };
}

bool IsBox(QWidget* modal, int icon)
{
    auto* box = qobject_cast<QMessageBox*>(modal);
    return box && box->icon() == icon;
}

bool PaintsOnScreen(QWidget* widget)
{
    // Where a widget's paint goes is protected; a pointer to the member reaches it.
    struct PaintTarget : QWidget {
        using QWidget::redirected;
    };
    QWidget* window = widget->window();
    QBackingStore* store = window->backingStore();
    // redirected(nullptr) gives the device that paint is sent to now; only when that is the
    // store's paint device, with updates enabled, does paint reach the screen. A window with no
    // store yet answers false.
    return store && window->updatesEnabled() && (widget->*(&PaintTarget::redirected))(nullptr) == store->paintDevice();
}
