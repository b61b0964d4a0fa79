#pragma once

#include "platform/SerialDeviceRoots.h"
#include "tests/support/FakeSerialTree.h"
#include "tests/support/PtyPair.h"

#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A calibration board whose EEPROM misbehaves as the test says: after each write the test's
// function may change what was stored (a flipped byte, a write that never lands). Answers ping,
// version 1, EEPROM read (128 bytes) and write; reached as COM101 of its own fake tree.
class CalibEepromBoard {
public:
    using Bytes = std::vector<unsigned char>;
    using Eeprom = std::array<unsigned char, 256>;
    using AfterWrite = std::function<void(Eeprom& eeprom, const Eeprom& before)>;

    static constexpr int Port = 101;

    explicit CalibEepromBoard(AfterWrite afterWrite);
    CalibEepromBoard(const CalibEepromBoard&) = delete;
    CalibEepromBoard& operator=(const CalibEepromBoard&) = delete;
    ~CalibEepromBoard();

    const SerialDeviceRoots& Roots() const { return tree.Roots(); }
    Eeprom Contents() const;

private:
    void Serve();
    Bytes Answer(const Bytes& payload);

    FakeSerialTree tree;
    PtyPair pty;
    AfterWrite afterWrite;
    mutable std::mutex mutex;
    Eeprom eeprom;
    std::atomic<bool> stopping{false};
    std::thread server;
};
