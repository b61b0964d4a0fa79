#pragma once

#include "card/CardSnapshot.h"

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/future.hpp>
#include <boost/thread/thread.hpp>

class KorvanelCommsCommon;
class ModbusMasterDatalink;

// Gathers the card into its snapshot on a thread of its own: the static part once per card, the
// dynamic part on every refresh. Cards whose firmware level is not supported are refused.
// Destroying it during a gather interrupts the gather; its future then holds a broken promise.
class KorvanelSnapshotGatherer {
public:
    explicit KorvanelSnapshotGatherer(ModbusMasterDatalink* modbus);
    KorvanelSnapshotGatherer(const KorvanelSnapshotGatherer&) = delete;
    KorvanelSnapshotGatherer& operator=(const KorvanelSnapshotGatherer&) = delete;
    ~KorvanelSnapshotGatherer();

    // Called on the gather thread once a new card has identified itself, before its points are read.
    void SetGatheringCallback(boost::function<void()> callback);
    // Starts one gather. Throws "RefreshSnapshot() already occurring" when the previous one has not
    // ended within 100 ms; that gather is left running.
    boost::future<void> RefreshSnapshot();

    // Written only by the gather thread: read it after the refresh's future has completed and
    // before the next refresh.
    CardSnapshot snapshot;

private:
    void GatherSnapshot(boost::shared_ptr<boost::promise<void>> promise);
    void GatherStaticPart(KorvanelCommsCommon& comms);
    void GatherPoints(KorvanelCommsCommon& comms, Korvanel::IoDirection dir, int cardType);
    void GatherScalingProfiles(KorvanelCommsCommon& comms);
    void GatherDynamicPart(KorvanelCommsCommon& comms);

    ModbusMasterDatalink* const modbus;
    boost::function<void()> gatheringCallback;
    boost::thread gatherThread;
};
