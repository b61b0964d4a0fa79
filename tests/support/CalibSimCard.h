#pragma once

#include "card/sim/RememberingSimulator.h"

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

// A simulated Input Card (type 1) or Output Card (type 2) with what a calibration run and its
// backup use: identity registers, the serial number (written at 65432, read back at 900), the
// watchdog delays, raw values, the calibration entries with the begin and end of a calibration
// write (the entries written in between take effect at the end), the configuration read, and a
// busy period after the end of a calibration write in which every request is answered with
// exception code 6. Raw input values come from a source the test sets (the jig). Thread-safe: the
// jig reads output codes while the datalink's thread sends.
class CalibSimCard : public RememberingSimulator {
public:
    using Bytes = std::vector<unsigned char>;
    using RawSource = std::function<unsigned short(unsigned input)>;
    // Picks a request by its function code and data; called with the card locked, so it must not
    // call back into the card.
    using RequestFilter = std::function<bool(unsigned char functionCode, const Bytes& data)>;

    static constexpr unsigned char BusyCode = 6;
    static constexpr unsigned char SlaveFailure = 4;
    static constexpr unsigned short DefaultWatchdogDelay = 30;
    static constexpr unsigned short FirmwareLevel = 6;
    static constexpr std::size_t ConfigChunkBytes = 48;

    explicit CalibSimCard(int cardType, unsigned short serialNumber = 0);

    int CardType() const { return cardType; }
    static unsigned EntryCount(int cardType);
    // Floats in the entry: 16 for a table, 1 for a value.
    static unsigned EntrySize(int cardType, unsigned index);

    void SetRawSource(RawSource source);
    void SetBusyPeriod(std::chrono::milliseconds period);
    // The busy period under way, if any, ends that long from now instead.
    void EndBusyIn(std::chrono::milliseconds period);
    void RefuseCommand(std::uint16_t number, unsigned char code);
    // The next request the filter picks is answered with the exception code and not carried out.
    void FailNextRequest(RequestFilter filter, unsigned char code);
    // Sees every request as it arrives, busy time included (the filter's answer is not used).
    void WatchRequests(RequestFilter watcher);
    // The committed entry (zeros when never written) and setting it directly (a calibrated card).
    std::vector<float> Entry(unsigned index) const;
    void SetEntry(unsigned index, const std::vector<float>& values);
    // Replaces what command 5 answers for an entry (a faulty card), empty to stop.
    void ReplyToTableRead(unsigned index, Bytes reply);

    unsigned short HoldingRegister(unsigned address) const;
    unsigned short InputRegister(unsigned address) const;
    unsigned short OutputCode(unsigned output) const;
    // Every value written to a holding register, in order.
    std::vector<unsigned short> WritesTo(unsigned address) const;
    // Register and coil writes and the maker's commands that change the card.
    std::size_t WriteCount() const;
    unsigned CalibWritesBegun() const;
    unsigned CalibWritesEnded() const;
    bool InCalibWrite() const;
    // Waits until pred holds of the card's state (checked after each request).
    bool WaitFor(const std::function<bool(const CalibSimCard&)>& pred, std::chrono::milliseconds timeout) const;
    // The configuration bytes commands 1 and 2 hand out.
    Bytes ConfigBytes() const;

protected:
    unsigned char HandleRequest(unsigned char functionCode, const Bytes& data, Bytes& replyData) override;

private:
    using Clock = std::chrono::steady_clock;

    unsigned char HandleLocked(unsigned char functionCode, const Bytes& data, Bytes& replyData);
    unsigned char HandleCommand(std::uint16_t number, const Bytes& payload, Bytes& out);
    Bytes ConfigBytesLocked() const;
    std::vector<float> EntryLocked(unsigned index) const;

    const int cardType;
    mutable boost::mutex mutex;
    mutable boost::condition_variable changed;
    RawSource rawSource;
    std::chrono::milliseconds busyPeriod{0};
    Clock::time_point busyUntil;
    std::map<std::uint16_t, unsigned char> refusedCommands;
    RequestFilter failFilter;
    RequestFilter watcher;
    unsigned char failCode = 0;
    std::map<unsigned, std::vector<float>> entries;
    std::map<unsigned, std::vector<float>> pendingEntries;
    std::map<unsigned, Bytes> tableReadReplies;
    std::map<unsigned, std::vector<unsigned short>> holdingWrites;
    bool inCalibWrite = false;
    unsigned calibWritesBegun = 0;
    unsigned calibWritesEnded = 0;
    std::size_t writes = 0;
    Bytes configOut;
    std::size_t configCursor = 0;
};
