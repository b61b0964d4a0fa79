#pragma once

#include "card/CardParameter.h"
#include "card/sim/RememberingSimulator.h"

#include <boost/thread/mutex.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

// A card of type 3 that carries parameters: a remembering slave that answers the maker's
// commands 9 and 10 from its definitions and keeps the parameter values in ordinary registers
// (holding registers for writable parameters, input registers for read-only ones). It records
// every request, and can be told to go silent or to refuse every request with an exception.
class ParamsCard : public RememberingSimulator {
public:
    using Bytes = std::vector<unsigned char>;

    struct Request {
        unsigned char function = 0;
        std::uint16_t address = 0; // register address, or the maker's command number for function 100
        std::chrono::steady_clock::time_point time;
        bool answered = true;
    };

    static constexpr unsigned char CardType = 3;
    static constexpr unsigned DefaultFirmwareLevel = 6;

    // A small Control Setup: enumerated, scaled both ways, signed, unsigned and read-only
    // parameters, with non-ASCII (Latin-1) units and labels.
    static CardParamsVec DefaultParams();
    // The register values DefaultParams starts with, one per parameter.
    static std::vector<std::uint16_t> DefaultValues();
    // One parameter definition, as the card's command 9 describes it.
    static CardParameter Parameter(const char* name, const char* units, std::uint16_t address, std::uint32_t flags,
                                   std::vector<EnumLabel> labels = {});

    ParamsCard(CardParamsVec params = DefaultParams(), std::vector<std::uint16_t> values = DefaultValues(),
               unsigned firmwareLevel = DefaultFirmwareLevel);

    void Send(const std::vector<unsigned char>& frame) override;

    const CardParamsVec& Params() const { return params; }
    // The register behind parameter index, as the card holds it.
    std::uint16_t Value(std::size_t index) const;
    void SetValue(std::size_t index, std::uint16_t value);

    // Labels sent per command 10 reply (at least 1).
    void SetLabelsPerReply(std::size_t count);
    // Silent: requests are recorded but never answered. A code other than 0 refuses every request.
    void SetSilent(bool silent);
    void SetExceptionCode(unsigned char code);
    // Held: requests wait unanswered until released (answered then, from the card's state then);
    // release within the master's reply timeout. HoldFrom starts holding at the next register
    // read of `address`.
    void Hold();
    void HoldFrom(std::uint16_t address);
    void Release();
    std::size_t HeldCount() const;

    std::vector<Request> Requests() const;
    std::size_t RequestCount() const;
    // Requests left unanswered because the card was silent.
    std::size_t SilentCount() const;
    // Requests of one function; for function 100, of the maker's command given (0: any).
    std::size_t CountOf(unsigned char function, std::uint16_t command = 0) const;
    // Register writes (function 6 or 16).
    std::size_t WriteCount() const { return CountOf(6) + CountOf(16); }
    void ClearRequests();

protected:
    unsigned char HandleRequest(unsigned char functionCode, const Bytes& data, Bytes& replyData) override;

private:
    unsigned char HandleCommand(std::uint16_t command, const Bytes& payload, Bytes& out) const;
    void StoreValue(std::size_t index, std::uint16_t value);

    const CardParamsVec params;
    mutable boost::mutex mutex;
    std::vector<Request> requests;
    std::size_t labelsPerReply = 2;
    bool silent = false;
    unsigned char exceptionCode = 0;
    bool holding = false;
    int holdFromAddress = -1;
    std::vector<std::vector<unsigned char>> held;
};
