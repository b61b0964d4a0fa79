#pragma once

#include "card/sim/RememberingSimulator.h"

#include <boost/optional.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <vector>

// A fake card for error paths: a remembering slave (replies on its own timer thread, as from a
// port) that records every request, lets a test script any answer, and answers the maker's
// commands (function 100) from per-command reply queues.
class ScriptedCard : public RememberingSimulator {
public:
    using Bytes = std::vector<unsigned char>;

    struct Request {
        unsigned char function = 0;
        Bytes data; // between function code and CRC
        // Register or bit address of a standard request.
        std::uint16_t Address() const
        {
            return data.size() >= 2 ? static_cast<std::uint16_t>(data[0] << 8 | data[1]) : 0;
        }
        // The maker's command number and payload of a function-100 request.
        std::uint16_t Command() const
        {
            return data.size() >= 3 ? static_cast<std::uint16_t>(data[1] << 8 | data[2]) : 0;
        }
        Bytes Payload() const { return data.size() >= 3 ? Bytes(data.begin() + 3, data.end()) : Bytes(); }
    };

    struct Answer {
        bool silent = false; // no reply at all: the master times out
        unsigned char exceptionCode = 0;
        Bytes replyData; // after the function code, used when exceptionCode is 0
    };
    // Returns an answer to take over a request, or none to let the card answer it.
    using Script = std::function<boost::optional<Answer>(const Request&)>;
    // Called for every function-100 request without a queued reply: returns the reply payload.
    using CommandScript = std::function<Bytes(const Request&)>;

    // Type in input register 910 and level in 65433.
    ScriptedCard(int cardType, unsigned firmwareLevel);

    void Send(const std::vector<unsigned char>& frame) override;

    void SetScript(Script script);
    void SetCommandScript(CommandScript script);
    // Replies to the maker's command, taken in order; when none is left the reply is empty.
    void QueueCommandReply(std::uint16_t command, Bytes payload);
    void SetCommandException(std::uint16_t command, unsigned char code);

    std::vector<Request> Requests() const;
    std::size_t RequestCount() const;
    std::vector<Request> CommandRequests() const; // function 100 only
    void ClearRequests();
    bool WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;

    // A read-registers reply data part holding the given register bytes.
    static Bytes RegistersReply(const Bytes& registerBytes);

protected:
    unsigned char HandleRequest(unsigned char functionCode, const std::vector<unsigned char>& data,
                                std::vector<unsigned char>& replyData) override;

private:
    mutable boost::mutex mutex;
    mutable boost::condition_variable changed;
    std::vector<Request> requests;
    Script script;
    CommandScript commandScript;
    std::map<std::uint16_t, std::deque<Bytes>> commandReplies;
    std::map<std::uint16_t, unsigned char> commandExceptions;
    boost::optional<Answer> pending; // the scripted answer of the request being handled
};
