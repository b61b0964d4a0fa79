/*
 * Runs one gather pass per RefreshSnapshot on a thread of its own, filling the public snapshot and
 * reporting the outcome through a promise. Each pass builds a new command layer over the shared
 * Modbus link. While snapshot.cardType is 0, the pass first reads the static part: identity,
 * firmware level, point counts, per-point texts, profiles, offsets and limits. cardType is set
 * only at the end, so a pass that fails earlier leaves it at 0 and the next refresh starts the
 * static part again. Every pass then reads the dynamic part. Only one pass runs at a time, and the
 * destructor interrupts and joins it.
 */
#include "card/KorvanelSnapshotGatherer.h"

#include "card/FirmwareTooOldError.h"
#include "card/KorvanelCardType.h"
#include "card/KorvanelCommsCommon.h"
#include "card/KorvanelFirmware.h"
#include "card/KorvanelRegisterMap.h"
#include "comms/async/CapturedError.h"
#include "comms/async/ScopedAsyncCalls.h"
#include "comms/modbus/ModbusError.h"

#include <boost/make_shared.hpp>
#include <boost/throw_exception.hpp>
#include <memory>
#include <stdexcept>

namespace {

// The command layer's destructor joins its workers; a join interrupted inside a destructor would
// end the program, so the pass's command layer always goes with interruption disabled.
struct UninterruptedDelete {
    void operator()(KorvanelCommsCommon* comms) const
    {
        boost::this_thread::disable_interruption noInterruption;
        delete comms;
    }
};

const char* const DigitalProfileName = "Digital";

} // namespace

KorvanelSnapshotGatherer::KorvanelSnapshotGatherer(ModbusMasterDatalink* modbus) : modbus(modbus)
{
}

KorvanelSnapshotGatherer::~KorvanelSnapshotGatherer()
{
    // The interrupt takes effect at the gather's next interruption point, where GatherSnapshot
    // catches it and returns without touching the promise.
    gatherThread.interrupt();
    if (gatherThread.joinable())
        gatherThread.join();
}

void KorvanelSnapshotGatherer::SetGatheringCallback(boost::function<void()> callback)
{
    gatheringCallback = std::move(callback);
}

boost::future<void> KorvanelSnapshotGatherer::RefreshSnapshot()
{
    // A joinable previous thread gets 100 ms to end; once joined it is no longer joinable, so the
    // new thread can take its place.
    if (gatherThread.joinable() && !gatherThread.try_join_for(boost::chrono::milliseconds(100)))
        boost::throw_exception(std::runtime_error("RefreshSnapshot() already occurring"));
    // The promise is shared with the thread's lambda so it outlives this call; if the thread drops
    // it unset, its release breaks it and the future reports a broken promise.
    auto promise = boost::make_shared<boost::promise<void>>();
    boost::future<void> future = promise->get_future();
    const boost::thread::attributes attributes = ScopedAsyncCalls::CallThreadAttributes();
    // The lambda captures this, so the gatherer must outlive the thread; the destructor's join
    // ensures that.
    gatherThread = boost::thread(attributes, [this, promise]() { GatherSnapshot(promise); });
    return future;
}

void KorvanelSnapshotGatherer::GatherSnapshot(boost::shared_ptr<boost::promise<void>> promise)
{
    try {
        {
            // A fresh command layer per pass reads the firmware level and card type again.
            std::unique_ptr<KorvanelCommsCommon, UninterruptedDelete> comms(new KorvanelCommsCommon(modbus));
            if (snapshot.cardType == 0)
                GatherStaticPart(*comms);
            GatherDynamicPart(*comms);
        }
        promise->set_value();
    } catch (const boost::thread_interrupted&) {
        return; // abandoned: the promise breaks when the gatherer lets the thread go
    } catch (...) {
        // Any other failure, an unsupported firmware level included, reaches the caller through
        // the future's get().
        promise->set_exception(CaptureCurrentError());
    }
}

// Reads what does not change while the same card stays connected. The firmware level is checked
// before anything that depends on it is read.
void KorvanelSnapshotGatherer::GatherStaticPart(KorvanelCommsCommon& comms)
{
    snapshot.versionText = comms.GetVersionString().get();
    unsigned short level = 0;
    try {
        level = comms.GetFirmwareVersion().get();
    } catch (const Modbus::Error& e) {
        // A card that refuses the level read predates the register.
        if (e.kind == Modbus::Error::KindExceptionReply)
            boost::throw_exception(Korvanel::FirmwareTooOldError());
        throw;
    }
    // Stored before the check, so the snapshot keeps the level even when CheckSupported throws.
    snapshot.firmwareVersion = level;
    KorvanelFirmware::CheckSupported(level);
    // Used here only to guide the point reads; snapshot.cardType stays 0 until the whole static
    // part has been read.
    const int cardType = comms.GetCardType(true).get();
    // Runs on the gather thread, after the card is known to be supported and before the slower
    // per-point reads.
    if (gatheringCallback)
        gatheringCallback();

    snapshot.serialNumber = comms.GetSerialNumber().get();
    snapshot.hardwareRevision = comms.GetHardwareRevision().get();
    snapshot.reg909 = comms.GetReg909().get();
    snapshot.numInputs = comms.GetNumInputs().get();
    snapshot.numOutputs = comms.GetNumOutputs().get();

    // Every per-point table is sized from the counts before GatherPoints fills it; GatherPoints
    // takes its loop count from labels alone.
    snapshot.labels.Resize(snapshot.numInputs, snapshot.numOutputs);
    snapshot.partNumbers.Resize(snapshot.numInputs, snapshot.numOutputs);
    snapshot.calibrationDates.Resize(snapshot.numInputs, snapshot.numOutputs);
    snapshot.ioNotes.Resize(snapshot.numInputs, snapshot.numOutputs);
    snapshot.offsets.Resize(snapshot.numInputs, snapshot.numOutputs);
    GatherPoints(comms, Korvanel::Input, cardType);
    GatherPoints(comms, Korvanel::Output, cardType);
    GatherScalingProfiles(comms);

    // Below level 6 the offsets keep whatever Resize left in them.
    if (KorvanelFirmware::HasPointExtras(level)) {
        snapshot.offsets.inputs = comms.GetIoOffsets(Korvanel::Input).get();
        snapshot.offsets.outputs = comms.GetIoOffsets(Korvanel::Output).get();
    }
    snapshot.profileIds.inputs = comms.GetIoProfileIds(Korvanel::Input).get();
    snapshot.profileIds.outputs = comms.GetIoProfileIds(Korvanel::Output).get();
    snapshot.lowerLimits.inputs = comms.GetLowerLimits(Korvanel::Input).get();
    snapshot.upperLimits.inputs = comms.GetUpperLimits(Korvanel::Input).get();
    snapshot.lowerLimits.outputs = comms.GetLowerLimits(Korvanel::Output).get();
    snapshot.upperLimits.outputs = comms.GetUpperLimits(Korvanel::Output).get();

    snapshot.cardType = comms.GetCardType(true).get(); // the static part is complete
}

// One request per field per point: labels always, part numbers and dates from level 6, notes only
// where the card type keeps them. At level 6 a 24-point direction takes up to 96 reads.
void KorvanelSnapshotGatherer::GatherPoints(KorvanelCommsCommon& comms, Korvanel::IoDirection dir, int cardType)
{
    const bool extras = KorvanelFirmware::HasPointExtras(snapshot.firmwareVersion);
    const bool notes = extras && Korvanel::CardTypeKeepsIoNotes(cardType);
    // The other tables are indexed with this count, so they must already have been resized to the
    // same sizes as labels.
    const std::size_t count = snapshot.labels.For(dir).size();
    for (unsigned int i = 0; i < count; ++i) {
        snapshot.labels.For(dir)[i] = comms.GetIoLabel(dir, i).get();
        if (!extras)
            continue;
        snapshot.partNumbers.For(dir)[i] = comms.GetIoPartNumber(dir, i).get();
        snapshot.calibrationDates.For(dir)[i] = comms.GetCalibrationDate(dir, i).get();
        if (notes)
            snapshot.ioNotes.For(dir)[i] = comms.GetIoNote(dir, i).get();
    }
}

void KorvanelSnapshotGatherer::GatherScalingProfiles(KorvanelCommsCommon& comms)
{
    // A new map each time: views holding the previous one keep it unchanged.
    auto profiles = boost::make_shared<ScalingProfileMap>();
    snapshot.scalingProfiles = profiles;
    // Each of ids 0 to 119 costs a name read. A units read follows only for a non-empty name, and
    // an empty name leaves no map entry.
    for (unsigned int id = 0; id < KorvanelRegisters::NumScalingProfiles; ++id) {
        std::string name = comms.GetScalingProfileName(id).get();
        if (name.empty())
            continue;
        KorvanelScalingProfile& profile = (*profiles)[static_cast<int>(id)];
        profile.name = std::move(name);
        profile.units = comms.GetScalingProfileUnits(id).get();
    }
    (*profiles)[KorvanelRegisters::DigitalProfileId].name = DigitalProfileName;
}

// Read on every pass, after the static part when that part runs.
void KorvanelSnapshotGatherer::GatherDynamicPart(KorvanelCommsCommon& comms)
{
    snapshot.supplyVoltage = comms.GetSupplyVoltage().get();
    snapshot.values.inputs = comms.GetIoValues(Korvanel::Input).get();
    snapshot.values.outputs = comms.GetIoValues(Korvanel::Output).get();

    // An input card has no overrides or watchdog: the override tables get one zero per input, and
    // the watchdog fields keep their earlier values.
    if (snapshot.cardType != Korvanel::InputCard) {
        snapshot.overrideValues = comms.GetOverrideValues().get();
        snapshot.overrideActive = comms.GetOverrideActiveFlags().get();
        snapshot.watchdogDelayUntilBusOff = comms.GetWatchdogDelayUntilBusOff().get();
        snapshot.watchdogDelayUntilRemainingOff = comms.GetWatchdogDelayUntilRemainingOff().get();
        snapshot.watchdogTriggered = comms.GetWatchdogTriggered().get();
    } else {
        snapshot.overrideValues.assign(snapshot.numInputs, 0.0f);
        snapshot.overrideActive.assign(snapshot.numInputs, false);
    }
    snapshot.healthy = comms.GetHealthyFlag().get();

    // Below level 3, the raw values and calibrated keep whatever they held before.
    if (KorvanelFirmware::ReadsRawValues(snapshot.firmwareVersion)) {
        snapshot.rawValues.inputs = comms.GetRawIoValues(Korvanel::Input).get();
        snapshot.rawValues.outputs = comms.GetRawIoValues(Korvanel::Output).get();
        snapshot.calibrated = comms.GetCalibratedState().get() == 1;
    }

    // Long-term statistics are read only for inputs from level 6 on. Older firmware and output
    // cards get one zero per input instead.
    if (!KorvanelFirmware::HasPointExtras(snapshot.firmwareVersion) || snapshot.cardType == Korvanel::OutputCard) {
        snapshot.longTermLowTimes.assign(snapshot.numInputs, 0);
        snapshot.longTermHighTimes.assign(snapshot.numInputs, 0);
        snapshot.longTermPulseCounts.assign(snapshot.numInputs, 0);
    } else {
        snapshot.longTermLowTimes = comms.GetLongTermLowTimes().get();
        snapshot.longTermHighTimes = comms.GetLongTermHighTimes().get();
        snapshot.longTermPulseCounts = comms.GetLongTermPulseCounts().get();
    }
}
