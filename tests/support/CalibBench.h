#pragma once

#include "comms/modbus/ModbusMasterDatalink.h"
#include "tests/support/CalibFakeBoard.h"
#include "tests/support/CalibJig.h"
#include "tests/support/CalibPacedLink.h"
#include "tests/support/CalibSimCard.h"

#include <memory>

// The whole calibration bench for tests: the fake board on its pty, a simulated Input Card and
// Output Card each behind its own datalink on a line paced at 115200 baud, and the jig joining
// them: in Board mode the board's references reach the Input Card, in Outputs mode the Output
// Card's outputs do.
class CalibBench {
public:
    enum class Mode { Board, Outputs };

    static constexpr int CardBaudRate = 115200;

    explicit CalibBench(Mode mode, const CalibJig::Settings& settings = CalibJig::Settings(),
                        unsigned short inputSerial = 101, unsigned short outputSerial = 202);

    CalibFakeBoard board;
    CalibSimCard inputCard;
    CalibSimCard outputCard;
    CalibPacedLink inputLine;
    CalibPacedLink outputLine;
    ModbusMasterDatalink inputModbus;
    ModbusMasterDatalink outputModbus;
    std::unique_ptr<CalibJig> jig;
};
