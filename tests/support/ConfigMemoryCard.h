#pragma once

#include "card/sim/RememberingSimulator.h"

#include <boost/thread/mutex.hpp>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

// A card that keeps what the maker's configuration and IO-note commands (1 to 4, 11 to 14) carry
// in memory of its own, so tests need no process-wide reset: a remembering slave preloaded with a
// card type, firmware level and version 3.12. Every maker's command is recorded, and a register
// read or a command can be made to fail or a read to answer with bytes of the test's choosing.
class ConfigMemoryCard : public RememberingSimulator {
public:
    using Bytes = std::vector<unsigned char>;
    struct Command {
        std::uint16_t number;
        Bytes payload;
    };

    // Note chunks sent back per command 12; small, so that notes take several chunks.
    static constexpr std::size_t NoteChunkBytes = 100;

    ConfigMemoryCard(int cardType, unsigned short firmwareLevel);

    // The replies to command 1 and to the commands 2 after it (then empty replies).
    void SetConfigReplies(Bytes start, std::vector<Bytes> next);
    void SetNote(unsigned noteIndex, const std::string& text);
    std::string Note(unsigned noteIndex) const;
    // A read (function 1 to 4) at exactly this address answered with an exception code, or with
    // this reply data (after the function code); a maker's command answered with an exception code.
    void RefuseRead(unsigned function, unsigned address, unsigned char code);
    void ReplyToRead(unsigned function, unsigned address, Bytes replyData);
    void RefuseCommand(std::uint16_t number, unsigned char code);

    std::vector<Command> Commands() const;
    // Register and coil writes plus configuration and note writes: what changes the card.
    std::size_t WriteCount() const;
    // The payload of command 3 followed by those of every command 4.
    Bytes UploadedConfig() const;
    std::size_t EmptyUploadChunks() const;

protected:
    unsigned char HandleRequest(unsigned char functionCode, const Bytes& data, Bytes& replyData) override;

private:
    unsigned char HandleCommand(std::uint16_t number, const Bytes& payload, Bytes& out);

    mutable boost::mutex mutex;
    std::map<std::pair<unsigned, unsigned>, unsigned char> refusedReads;
    std::map<std::pair<unsigned, unsigned>, Bytes> scriptedReads;
    std::map<std::uint16_t, unsigned char> refusedCommands;
    std::vector<Command> commands;
    std::size_t writes = 0;

    Bytes configStart;
    std::vector<Bytes> configNext;
    std::size_t configNextIndex = 0;
    Bytes uploaded;
    std::size_t emptyUploadChunks = 0;

    std::map<unsigned, std::string> notes;
    unsigned readNote = 0;
    std::size_t readCursor = std::string::npos;
    unsigned writeNote = 0;
    std::string writeText;
    bool writing = false;
};
