/*
 * Simulates a card for configuration backup and notes, built on RememberingSimulator. Register
 * reads can be refused or scripted by function and start address; otherwise the base simulator
 * answers. Function-100 frames are handed to HandleCommand, which logs each command, serves
 * scripted configuration replies, collects uploaded configuration bytes, and reads and writes
 * notes in chunks. The mutex guards all of this and is released before the base simulator or the
 * frame helper run, since HandleCommand takes it again itself.
 */
#include "tests/support/ConfigMemoryCard.h"

#include "tests/support/UserCommandFrame.h"

namespace {

std::vector<unsigned char> UInt16Bytes(unsigned value)
{
    return {static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
}

bool IsWrite(unsigned char function)
{
    return function == 5 || function == 6 || function == 15 || function == 16;
}

} // namespace

ConfigMemoryCard::ConfigMemoryCard(int cardType, unsigned short firmwareLevel)
{
    // The identity registers: card type at 910, firmware level at 65433, and fixed values at 901
    // and 902.
    SetInputBlock(910, UInt16Bytes(static_cast<unsigned>(cardType)));
    SetInputBlock(65433, UInt16Bytes(firmwareLevel));
    SetInputBlock(901, UInt16Bytes(3));
    SetInputBlock(902, UInt16Bytes(12));
}

void ConfigMemoryCard::SetConfigReplies(Bytes start, std::vector<Bytes> next)
{
    boost::lock_guard<boost::mutex> lock(mutex);
    configStart = std::move(start);
    configNext = std::move(next);
}

void ConfigMemoryCard::SetNote(unsigned noteIndex, const std::string& text)
{
    boost::lock_guard<boost::mutex> lock(mutex);
    notes[noteIndex] = text;
}

std::string ConfigMemoryCard::Note(unsigned noteIndex) const
{
    boost::lock_guard<boost::mutex> lock(mutex);
    auto it = notes.find(noteIndex);
    return it == notes.end() ? std::string() : it->second;
}

void ConfigMemoryCard::RefuseRead(unsigned function, unsigned address, unsigned char code)
{
    boost::lock_guard<boost::mutex> lock(mutex);
    refusedReads[{function, address}] = code;
}

void ConfigMemoryCard::ReplyToRead(unsigned function, unsigned address, Bytes replyData)
{
    boost::lock_guard<boost::mutex> lock(mutex);
    scriptedReads[{function, address}] = std::move(replyData);
}

void ConfigMemoryCard::RefuseCommand(std::uint16_t number, unsigned char code)
{
    boost::lock_guard<boost::mutex> lock(mutex);
    refusedCommands[number] = code;
}

std::vector<ConfigMemoryCard::Command> ConfigMemoryCard::Commands() const
{
    boost::lock_guard<boost::mutex> lock(mutex);
    return commands;
}

std::size_t ConfigMemoryCard::WriteCount() const
{
    boost::lock_guard<boost::mutex> lock(mutex);
    return writes;
}

ConfigMemoryCard::Bytes ConfigMemoryCard::UploadedConfig() const
{
    boost::lock_guard<boost::mutex> lock(mutex);
    return uploaded;
}

std::size_t ConfigMemoryCard::EmptyUploadChunks() const
{
    boost::lock_guard<boost::mutex> lock(mutex);
    return emptyUploadChunks;
}

unsigned char ConfigMemoryCard::HandleRequest(unsigned char functionCode, const Bytes& data, Bytes& replyData)
{
    {
        boost::lock_guard<boost::mutex> lock(mutex);
        // Only read functions 1 to 4 that carry at least a start address are looked up, and a
        // refusal wins over a scripted reply.
        if (functionCode >= 1 && functionCode <= 4 && data.size() >= 2) {
            // Keyed by the function code and the big-endian start address.
            const std::pair<unsigned, unsigned> key(functionCode, static_cast<unsigned>(data[0] << 8 | data[1]));
            auto refused = refusedReads.find(key);
            if (refused != refusedReads.end())
                return refused->second;
            auto scripted = scriptedReads.find(key);
            if (scripted != scriptedReads.end()) {
                replyData = scripted->second;
                return 0;
            }
        }
        if (IsWrite(functionCode))
            ++writes;
    }
    // Called after the lock is released, because HandleCommand takes the lock again itself.
    if (functionCode != 100)
        return RememberingSimulator::HandleRequest(functionCode, data, replyData);

    return HandleUserCommandFrame(data, replyData, [this](std::uint16_t number, const Bytes& payload, Bytes& out) {
        return HandleCommand(number, payload, out);
    });
}

unsigned char ConfigMemoryCard::HandleCommand(std::uint16_t number, const Bytes& payload, Bytes& out)
{
    boost::lock_guard<boost::mutex> lock(mutex);
    // Every command is logged in arrival order, refused ones included.
    commands.push_back({number, payload});
    auto refused = refusedCommands.find(number);
    if (refused != refusedCommands.end())
        return refused->second;
    // A two-byte payload is a big-endian note index; a payload of any other size gives 0.
    const unsigned index = payload.size() == 2 ? static_cast<unsigned>(payload[0] << 8 | payload[1]) : 0;
    switch (number) {
    case 1:
        // Starting a read rewinds the scripted chunks that command 2 hands out.
        configNextIndex = 0;
        out = configStart;
        return 0;
    case 2:
        if (configNextIndex < configNext.size())
            out = configNext[configNextIndex++];
        return 0;
    case 3:
        ++writes;
        // Command 3 starts a new upload and command 4 appends to it.
        uploaded = payload;
        return 0;
    case 4:
        ++writes;
        uploaded.insert(uploaded.end(), payload.begin(), payload.end());
        // Empty chunks add nothing to the upload but are counted apart.
        emptyUploadChunks += payload.empty() ? 1 : 0;
        return 0;
    case 11:
        readNote = index;
        readCursor = 0;
        return 0;
    case 12: {
        // A note never set is created empty here, so its first chunk read ends at once.
        const std::string& text = notes[readNote];
        if (readCursor >= text.size()) {
            // npos keeps every later command 12 empty until command 11 selects a note again.
            readCursor = std::string::npos;
            return 0;
        }
        // Each reply holds at most NoteChunkBytes of text.
        const std::string chunk = text.substr(readCursor, NoteChunkBytes);
        out.assign(chunk.begin(), chunk.end());
        readCursor += chunk.size();
        return 0;
    }
    case 13:
        ++writes;
        writeNote = index;
        writeText.clear();
        writing = true;
        return 0;
    case 14:
        ++writes;
        // Chunks are refused unless command 13 has begun a write.
        if (!writing)
            return IllegalValue;
        // An empty chunk commits the collected text and ends the write; until then the note keeps
        // its old text.
        if (payload.empty()) {
            notes[writeNote] = writeText;
            writing = false;
        } else {
            writeText.append(payload.begin(), payload.end());
        }
        return 0;
    default:
        return IllegalFunction;
    }
}
