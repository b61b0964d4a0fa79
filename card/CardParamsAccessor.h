#pragma once

#include "card/CardParameter.h"
#include "comms/async/ScopedAsyncCalls.h"
#include "comms/modbus/ScopedModbusRequests.h"

#include <boost/thread/future.hpp>
#include <string>
#include <vector>

class ModbusMasterDatalink;

// Reads and formats the values of a card's parameters, and checks, scales and writes a value
// typed by the user. Destroying it stops the value reads still running and cancels the writes
// still queued.
class CardParamsAccessor {
public:
    CardParamsAccessor(const CardParamsVec& params, ModbusMasterDatalink* modbus);
    CardParamsAccessor(const CardParamsAccessor&) = delete;
    CardParamsAccessor& operator=(const CardParamsAccessor&) = delete;
    ~CardParamsAccessor() = default;

    // FormatAllParamValues on a thread of its own.
    boost::future<std::vector<std::string>> GatherParamValues();
    // Blocking: one text per parameter, in order. A timeout passes unchanged; any other error
    // names the parameter it failed on.
    std::vector<std::string> FormatAllParamValues();
    // Blocking: reads one parameter's register and formats it.
    std::string FormatParamValue(const CardParameter& param);
    // Checks and converts text and queues the write; every check failure is thrown at once.
    boost::future<void> SetParamValue(unsigned int index, const std::string& text);

    // The definitions, read directly by the table model.
    const CardParamsVec params;

private:
    ModbusMasterDatalink* const modbus;
    ScopedModbusRequests requests; // the writes
    ScopedAsyncCalls asyncCalls; // the value reads; stopped first
};

bool EnumLabelHasValue(std::uint16_t value, const EnumLabel& label);
