/*
 * Delays each reply the slave produces until the request and the reply together would have taken
 * 10 bits a byte at the baud rate, counted from when the request was sent. Send stamps the time
 * and size of the request. The handler on the slave's Rx signal works out the due time, sleeps
 * until then and re-emits the reply to this link's own handlers. All state lives in a shared Core
 * that the handler holds, so it stays valid after the link is gone, and the scoped connection cuts
 * the handler off at destruction.
 */
#include "tests/support/CalibPacedLink.h"

#include <boost/make_shared.hpp>
#include <boost/thread/lock_guard.hpp>
#include <boost/thread/mutex.hpp>
#include <chrono>
#include <thread>

namespace {

constexpr double BitsPerByte = 10.0;

} // namespace

struct CalibPacedLink::Core {
    using Clock = std::chrono::steady_clock;

    // For example, 9600 baud gives about 1.04 ms a byte.
    explicit Core(int baudRate) : byteTime(std::chrono::duration<double>(BitsPerByte / baudRate)) {}

    std::chrono::duration<double> byteTime;
    boost::mutex mutex;
    Clock::time_point sentAt;
    std::size_t requestBytes = 0;
    std::size_t bytesOnLine = 0;
    Clock::duration late{};
    bool dropThisReply = false;
    Filter dropFilter;
    RxSignal received;
};

CalibPacedLink::CalibPacedLink(ICommsInterface& slave, int baudRate)
    : slave(slave), core(boost::make_shared<Core>(baudRate))
{
    boost::shared_ptr<Core> shared = core;
    slaveConnection = slave.ConnectRx([shared](std::vector<unsigned char>& bytes) {
        Core::Clock::time_point due;
        bool drop = false;
        {
            boost::lock_guard<boost::mutex> lock(shared->mutex);
            // At 9600 baud, an 8-byte request and a 7-byte reply are due about 15.6 ms after
            // sentAt.
            due = shared->sentAt +
                std::chrono::duration_cast<Core::Clock::duration>(
                      shared->byteTime * static_cast<double>(shared->requestBytes + bytes.size()));
            drop = shared->dropThisReply;
            // The drop flag covers this one reply only; a dropped reply adds no bytes to the line
            // count.
            shared->dropThisReply = false;
            if (!drop)
                shared->bytesOnLine += bytes.size();
        }
        if (drop)
            return;
        // Sleeps outside the lock, so Send and the counters are not held up in the meantime.
        std::this_thread::sleep_until(due); // a few milliseconds at most
        const Core::Clock::time_point woke = Core::Clock::now();
        {
            boost::lock_guard<boost::mutex> lock(shared->mutex);
            if (woke > due)
                shared->late += woke - due;
        }
        shared->received(bytes);
    });
}

CalibPacedLink::~CalibPacedLink() = default;

void CalibPacedLink::Send(const Bytes& bytes)
{
    {
        boost::lock_guard<boost::mutex> lock(core->mutex);
        // Recorded before forwarding, so a reply that arrives while slave.Send runs already sees
        // this request's time and size.
        core->sentAt = Core::Clock::now();
        core->requestBytes = bytes.size();
        core->bytesOnLine += bytes.size();
        if (core->dropFilter && core->dropFilter(bytes)) {
            core->dropThisReply = true;
            // Cleared after its first match, so each DropReplyOnce drops only one reply.
            core->dropFilter = Filter();
        }
    }
    slave.Send(bytes);
}

boost::signals2::connection CalibPacedLink::ConnectRx(const slot_type& handler)
{
    // Handlers run on whichever thread delivers the slave's reply, after the pacing delay.
    return core->received.connect(handler);
}

void CalibPacedLink::DropReplyOnce(Filter filter)
{
    boost::lock_guard<boost::mutex> lock(core->mutex);
    core->dropFilter = std::move(filter);
}

std::size_t CalibPacedLink::BytesOnLine() const
{
    boost::lock_guard<boost::mutex> lock(core->mutex);
    return core->bytesOnLine;
}

double CalibPacedLink::SecondsOnLine() const
{
    boost::lock_guard<boost::mutex> lock(core->mutex);
    return core->byteTime.count() * static_cast<double>(core->bytesOnLine);
}

double CalibPacedLink::SecondsLate() const
{
    boost::lock_guard<boost::mutex> lock(core->mutex);
    return std::chrono::duration<double>(core->late).count();
}
