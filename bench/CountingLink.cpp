#include "bench/CountingLink.h"

CountingLink::CountingLink(ICommsInterface& slave) : slave(slave), counts(std::make_shared<Counts>())
{
    // The handler holds the counts, not the link, so a late delivery finds them alive.
    std::shared_ptr<Counts> shared = counts;
    connection = slave.ConnectRx([shared](std::vector<unsigned char>& bytes) {
        shared->received += bytes.size();
        shared->signal(bytes);
    });
}

void CountingLink::Send(const std::vector<unsigned char>& bytes)
{
    ++counts->requests;
    counts->sent += bytes.size();
    slave.Send(bytes);
}

boost::signals2::connection CountingLink::ConnectRx(const slot_type& handler)
{
    return counts->signal.connect(handler);
}

void CountingLink::Reset()
{
    counts->requests = 0;
    counts->sent = 0;
    counts->received = 0;
}
