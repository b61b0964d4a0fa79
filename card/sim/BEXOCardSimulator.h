#pragma once

#include "card/sim/RememberingSimulator.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// A simulated card of type 4 (24 inputs, 24 outputs, firmware level 6): a remembering slave
// preloaded with a plausible card, plus the maker's IO-note commands 11 to 14 in function 100.
// Every other maker's command is refused with exception code 1.
//
// The IO notes (48 of 1024 bytes) and their read and write cursors live in one memory for the
// whole process, shared by every instance and guarded by its own mutex.
class BEXOCardSimulator : public RememberingSimulator {
public:
    static constexpr unsigned NumNotes = 48;
    static constexpr std::size_t NoteBytes = 1024;
    static constexpr std::size_t NotesMemoryBytes = 65536;
    static constexpr std::size_t MaxChunkBytes = 249;

    BEXOCardSimulator();

    // Copy between the note memory and a buffer. A read that would pass the memory's end fills
    // the destination with zeros; such a write writes nothing.
    static void ReadNotesMemory(std::size_t offset, std::size_t count, unsigned char* destination);
    static void WriteNotesMemory(std::size_t offset, std::size_t count, const unsigned char* source);
    // Clears every note and both cursors, as at program start (for tests).
    static void ResetNotesMemory();

    // One maker's command on the note memory; returns the exception code (0 for success) and
    // writes at most MaxChunkBytes to out.
    unsigned char HandleHlwCommand(const unsigned char* payload, std::size_t payloadLength, unsigned command,
                                   unsigned char* out, std::size_t* outLength);

protected:
    unsigned char HandleRequest(unsigned char functionCode, const std::vector<unsigned char>& data,
                                std::vector<unsigned char>& replyData) override;

private:
    void Preload();
};
