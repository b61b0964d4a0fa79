/*
 * Reads and writes a card's parameter values. Each read opens its own request scope, blocks on one
 * register and formats the value with CardParamValueCodec. A write checks and converts the text
 * with the same codec and queues it on the member request scope. GatherParamValues runs the whole
 * read pass on a thread managed by asyncCalls.
 */
#include "card/CardParamsAccessor.h"

#include "card/CardParamValueCodec.h"
#include "comms/modbus/ModbusError.h"

#include <boost/throw_exception.hpp>
#include <stdexcept>

CardParamsAccessor::CardParamsAccessor(const CardParamsVec& params, ModbusMasterDatalink* modbus)
    : params(params), modbus(modbus), requests(modbus)
{
}

boost::future<std::vector<std::string>> CardParamsAccessor::GatherParamValues()
{
    // The lambda uses this; asyncCalls is the last member declared, so it is destroyed first,
    // before requests and params.
    return asyncCalls.Call<std::vector<std::string>>([this]() { return FormatAllParamValues(); });
}

std::vector<std::string> CardParamsAccessor::FormatAllParamValues()
{
    std::vector<std::string> texts;
    texts.reserve(params.size());
    for (const CardParameter& param : params) {
        try {
            texts.push_back(FormatParamValue(param));
        } catch (const Modbus::TimeoutError&) {
            // Rethrown with its type intact, so the caller can still tell a timeout apart from
            // other errors.
            throw; // the table model forgives a single timeout
        } catch (const std::exception& e) {
            // Any other error becomes a plain runtime_error naming the parameter, and its original
            // type is lost.
            boost::throw_exception(
                std::runtime_error("error while reading parameter '" + param.name + "': " + e.what()));
        }
    }
    return texts;
}

std::string CardParamsAccessor::FormatParamValue(const CardParameter& param)
{
    // A scope of its own: gathers may overlap, and the member scope is the GUI thread's.
    ScopedModbusRequests reads(modbus);
    const bool holding = (param.flags & CardParameter::ReadOnly) == 0;
    // A first argument of 1 selects a holding register and 0 an input register; get() blocks until
    // the reply arrives or rethrows its error.
    const unsigned short value = reads.ReadRegister(holding ? 1 : 0, param.address).get();
    return CardParamValueCodec::FormatValue(param, value);
}

boost::future<void> CardParamsAccessor::SetParamValue(unsigned int index, const std::string& text)
{
    if (index >= params.size())
        boost::throw_exception(std::runtime_error("param index too big"));
    const CardParameter& param = params[index];
    const std::uint16_t value = CardParamValueCodec::RegisterFromText(param, text);
    // The register bits are the same either way; only the overload differs, unsigned for unsigned
    // and enumerated parameters and signed otherwise.
    if (param.flags & CardParameter::Unsigned || param.flags & CardParameter::Enumerated)
        return requests.WriteRegister(param.address, static_cast<unsigned short>(value));
    return requests.WriteRegister(param.address, static_cast<short>(value));
}

// A predicate for finding the label that carries a given register value.
bool EnumLabelHasValue(std::uint16_t value, const EnumLabel& label)
{
    return label.value == value;
}
