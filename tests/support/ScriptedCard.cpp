/*
 * A RememberingSimulator whose answers tests can script. Send records each request's function code
 * and data, runs the per-request Script outside the lock, then either stays silent or stores the
 * Answer as pending before passing the frame to the base Send. HandleRequest uses a pending answer
 * first. Otherwise a function-100 command gets a set exception code, then a queued reply, then the
 * CommandScript's payload; other functions go to the base. One mutex guards all shared state, and
 * changed wakes WaitForRequests.
 */
#include "tests/support/ScriptedCard.h"

namespace {

ScriptedCard::Bytes UInt16(unsigned value)
{
    // Big-endian: 910 becomes 0x03, 0x8E.
    return {static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value & 0xFF)};
}

} // namespace

ScriptedCard::ScriptedCard(int cardType, unsigned firmwareLevel)
{
    SetInputBlock(910, UInt16(static_cast<unsigned>(cardType)));
    SetInputBlock(65433, UInt16(firmwareLevel));
}

void ScriptedCard::Send(const std::vector<unsigned char>& frame)
{
    // Too short for node, function and CRC, so the frame is neither recorded nor answered.
    if (frame.size() < 4)
        return;
    Request request;
    request.function = frame[1];
    // Data leaves out the node, function and CRC bytes: 01 03 00 00 00 02 C4 0B gives 00 00 00 02.
    request.data.assign(frame.begin() + 2, frame.end() - 2);
    Script current;
    {
        boost::lock_guard<boost::mutex> lock(mutex);
        requests.push_back(request);
        // The script is copied so it runs without the lock and may itself call Requests.
        current = script;
    }
    changed.notify_all();
    boost::optional<Answer> answer;
    if (current)
        answer = current(request);
    // A silent answer keeps the frame from the base simulator.
    if (answer && answer->silent)
        return;
    {
        boost::lock_guard<boost::mutex> lock(mutex);
        // An empty answer is stored too, which clears any leftover answer from an earlier request.
        pending = answer;
    }
    RememberingSimulator::Send(frame);
}

unsigned char ScriptedCard::HandleRequest(unsigned char functionCode, const std::vector<unsigned char>& data,
                                          std::vector<unsigned char>& replyData)
{
    CommandScript commands;
    {
        boost::lock_guard<boost::mutex> lock(mutex);
        // A pending answer overrides everything, function 100 included, and is used only once.
        if (pending) {
            const Answer answer = *pending;
            pending.reset();
            replyData = answer.replyData;
            return answer.exceptionCode;
        }
        if (functionCode != 100)
            return RememberingSimulator::HandleRequest(functionCode, data, replyData);
        // Needs a length byte plus the two command bytes.
        if (data.size() < 3)
            return IllegalValue;
        const std::uint16_t command = static_cast<std::uint16_t>(data[1] << 8 | data[2]);
        auto exception = commandExceptions.find(command);
        if (exception != commandExceptions.end())
            return exception->second;
        Bytes payload;
        auto queued = commandReplies.find(command);
        // Queued replies go out in the order they were queued; once a command's queue is empty,
        // the CommandScript is used.
        if (queued != commandReplies.end() && !queued->second.empty()) {
            payload = std::move(queued->second.front());
            queued->second.pop_front();
        } else if (commandScript) {
            commands = commandScript;
        }
        if (!commands) {
            // With no queued reply and no script, the reply carries an empty payload: 02 followed
            // by the two command bytes.
            replyData = {static_cast<unsigned char>(2 + payload.size()), data[1], data[2]};
            replyData.insert(replyData.end(), payload.begin(), payload.end());
            return 0;
        }
    }
    Request request;
    request.function = functionCode;
    request.data = data;
    // The command script runs outside the lock. A 3-byte payload gives the reply 05, the two
    // command bytes, then the payload.
    const Bytes payload = commands(request);
    replyData = {static_cast<unsigned char>(2 + payload.size()), data[1], data[2]};
    replyData.insert(replyData.end(), payload.begin(), payload.end());
    return 0;
}

void ScriptedCard::SetScript(Script s)
{
    boost::lock_guard<boost::mutex> lock(mutex);
    script = std::move(s);
}

void ScriptedCard::SetCommandScript(CommandScript s)
{
    boost::lock_guard<boost::mutex> lock(mutex);
    commandScript = std::move(s);
}

void ScriptedCard::QueueCommandReply(std::uint16_t command, Bytes payload)
{
    boost::lock_guard<boost::mutex> lock(mutex);
    commandReplies[command].push_back(std::move(payload));
}

void ScriptedCard::SetCommandException(std::uint16_t command, unsigned char code)
{
    boost::lock_guard<boost::mutex> lock(mutex);
    commandExceptions[command] = code;
}

std::vector<ScriptedCard::Request> ScriptedCard::Requests() const
{
    boost::lock_guard<boost::mutex> lock(mutex);
    return requests;
}

std::size_t ScriptedCard::RequestCount() const
{
    boost::lock_guard<boost::mutex> lock(mutex);
    return requests.size();
}

std::vector<ScriptedCard::Request> ScriptedCard::CommandRequests() const
{
    boost::lock_guard<boost::mutex> lock(mutex);
    std::vector<Request> commands;
    for (const Request& request : requests)
        if (request.function == 100)
            commands.push_back(request);
    return commands;
}

void ScriptedCard::ClearRequests()
{
    boost::lock_guard<boost::mutex> lock(mutex);
    requests.clear();
}

bool ScriptedCard::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const
{
    boost::unique_lock<boost::mutex> lock(mutex);
    return changed.wait_for(lock, boost::chrono::milliseconds(timeout.count()),
                            [&]() { return requests.size() >= count; });
}

ScriptedCard::Bytes ScriptedCard::RegistersReply(const Bytes& registerBytes)
{
    // Prefixes the byte count, as in a register read reply: 4 register bytes give 04 followed by
    // them.
    Bytes reply{static_cast<unsigned char>(registerBytes.size() & 0xFF)};
    reply.insert(reply.end(), registerBytes.begin(), registerBytes.end());
    return reply;
}
