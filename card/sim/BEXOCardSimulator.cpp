/*
 * Simulates a card on top of RememberingSimulator: the constructor preloads identity input
 * registers, per-point holding registers, the health flag and part of the scaling-profile table.
 * HandleRequest passes every function code but 100 to the base class. Function 100 carries the
 * maker's commands, of which only the IO-note commands are handled. A start command picks a note
 * and a next command moves a cursor through its NoteBytes slot, at most MaxChunkBytes at a time.
 * The note memory and its cursors are shared by every simulator instance under one mutex, which
 * the static memory helpers also take.
 */
#include "card/sim/BEXOCardSimulator.h"

#include "card/HlwCommands.h"

#include <algorithm>
#include <boost/thread/lock_guard.hpp>
#include <boost/thread/mutex.hpp>
#include <cstring>
#include <string>

namespace {

constexpr unsigned char MakersCommandFunction = 100;
constexpr std::int32_t EndMarker = -1;

// The process-wide note memory. Two simulated cards may run at once (one per main window), so
// every access goes through the one mutex.
struct NoteMemory {
    boost::mutex mutex;
    std::vector<unsigned char> bytes; // created zero-filled on first use
    // Set by every read start, even one refused for being out of range.
    std::uint32_t readNote = 0;
    // Byte position inside the note being read, or EndMarker when no read is in progress or the
    // note has ended.
    std::int32_t readCursor = EndMarker;
    std::uint32_t writeNote = 0;
    // Byte position for the next written chunk, or EndMarker when no write is in progress.
    std::int32_t writeCursor = EndMarker;

    void EnsureCreated()
    {
        if (bytes.empty())
            bytes.assign(BEXOCardSimulator::NotesMemoryBytes, 0);
    }

    void Read(std::uint64_t offset, std::size_t count, unsigned char* destination)
    {
        EnsureCreated();
        // A request running past the end of the memory yields zeros instead of failing.
        if (offset + count > bytes.size())
            std::memset(destination, 0, count);
        else if (count > 0)
            std::memcpy(destination, &bytes[offset], count);
    }

    void Write(std::uint64_t offset, std::size_t count, const unsigned char* source)
    {
        EnsureCreated();
        // Out-of-range writes are dropped without a report.
        if (offset + count <= bytes.size() && count > 0)
            std::memcpy(&bytes[offset], source, count);
    }
};

NoteMemory& Notes()
{
    // A function-local static is created once, on first use, and that creation is thread-safe
    // under C++11.
    static NoteMemory memory;
    return memory;
}

// High byte first, as Modbus sends a register: 24000 gives 0x5D, 0xC0.
std::vector<unsigned char> MakeUInt16Bytes(unsigned value)
{
    return {static_cast<unsigned char>((value >> 8) & 0xFF), static_cast<unsigned char>(value & 0xFF)};
}

// Pads with zero bytes up to width and cuts longer text: "Input 1" in 40 bytes is 7 characters
// followed by 33 zeros.
std::vector<unsigned char> MakeFixedWidthText(std::size_t width, const std::string& text)
{
    std::vector<unsigned char> bytes(width, 0);
    std::copy_n(text.begin(), std::min(width, text.size()), bytes.begin());
    return bytes;
}

struct ProfileRow {
    unsigned id;
    const char* name;
    const char* units;
    int selector; // 0 and 3 are loaded; 1 and 2 are not
};

// Preload loads only the rows whose selector is 0 or 3.
const ProfileRow ProfileTable[] = {
    {0, "Voltage 0-10V <-> 0-100%", "C26", 0},
    {2, "Voltage 0-10V <-> lower-upper", "C", 0},
    {4, "Voltage 2-10V <-> 0-100%", "C26", 0},
    {6, "Voltage 2-10V <-> lower-upper", "C", 0},
    {8, "Voltage 0-5V <-> 0-100%", "C26", 0},
    {10, "Voltage 0-5V <-> lower-upper", "C", 0},
    {12, "Current 0-20mA <-> 0-100%", "C26", 1},
    {14, "Current 0-20mA <-> lower-upper", "C", 1},
    {16, "Current 4-20mA <-> 0-100%", "C26", 1},
    {18, "Current 4-20mA <-> lower-upper", "C", 1},
    {20, "Voltage in Volts", "C27", 0},
    {22, "Current in milliAmps", "C27", 1},
    {24, "Resistance in Ohms - HIGH", "B21", 3},
    {26, "Resistance in Ohms - LOW", "B", 2},
    {28, "10K Potentiometer (HIGH)", "B26", 3},
    {30, "100K Potentiometer (HIGH)", "B27", 3},
    {34, "Thermistor 1.8K LOW", "C26", 2},
    {35, "Thermistor 1.8K HIGH", "C26", 3},
    {36, "Thermistor 2.2K3A1 LOW", "C26", 2},
    {37, "Thermistor 2.2K3A1 HIGH", "C26", 3},
    {38, "Thermistor 3K3A1 LOW", "C26", 2},
    {39, "Thermistor 3K3A1 HIGH", "C26", 3},
    {40, "Thermistor 5K3A1 LOW", "C26", 2},
    {41, "Thermistor 5K3A1 HIGH", "C26", 3},
    {42, "Thermistor 10K4A1 LOW", "C26", 2},
    {43, "Thermistor 10K4A1 HIGH", "C26", 3},
    {44, "Thermistor 10K3A1 LOW", "C26", 2},
    {45, "Thermistor 10K3A1 HIGH", "C26", 3},
    {46, "Thermistor 20K6A1 LOW", "C26", 2},
    {47, "Thermistor 20K6A1 HIGH", "C26", 3},
    {48, "Thermistor 30K6A1 LOW", "C26", 2},
    {49, "Thermistor 30K6A1 HIGH", "C26", 3},
    {50, "Thermistor 50K6A1 LOW", "C26", 2},
    {51, "Thermistor 50K6A1 HIGH", "C26", 3},
    {52, "Thermistor 100K6A1 LOW", "C26", 2},
    {53, "Thermistor 100K6A1 HIGH", "C26", 3},
    {54, "Thermistor Landis & Gyr LOW", "C26", 2},
    {55, "Thermistor Landis & Gyr HIGH", "C26", 3},
    {56, "Thermistor Ni1000/TK5000 LOW", "C26", 2},
    {57, "Thermistor Ni1000/TK5000 HIGH", "C26", 3},
    {58, "Thermistor 500 Ohm Balco LOW", "C26", 2},
    {59, "Thermistor 500 Ohm Balco HIGH", "C26", 3},
    {60, "Thermistor PT1000 RTD LOW", "C26", 2},
    {61, "Thermistor PT1000 RTD HIGH", "C26", 3},
    {62, "Thermistor Satchwell T LOW", "C26", 2},
    {63, "Thermistor Satchwell T HIGH", "C26", 3},
    {64, "Thermistor Satchwell DW LOW", "C26", 2},
    {65, "Thermistor Satchwell DW HIGH", "C26", 3},
    {66, "Thermistor Satchwell DD/DR LOW", "C26", 2},
    {67, "Thermistor Satchwell DD/DR HIGH", "C26", 3},
    {68, "Thermistor Satchwell DO LOW", "C26", 2},
    {69, "Thermistor Satchwell DO HIGH", "C26", 3},
    {70, "Pt100 => 0-100C using ZOPREA", "C26", 0},
    {72, "Pt100 => 0-200C using ZOPREB", "C26", 0},
    {74, "Pt100 => 0-500C using ZOPREC", "C26", 0},
    {76, "Pt100 => -50- 50C using ZOPRED", "C26", 0},
    {78, "PTC Staefa T1 using ZOPT", "C26", 0},
};

struct InputRegisterPreset {
    std::uint32_t address;
    unsigned value;
};

// By the register map, this gives version "2.09" and firmware level 6, which CheckSupported
// accepts and which turns on every level-dependent read.
const InputRegisterPreset InputPresets[] = {
    {910, 4},     {901, 2},     {902, 9}, {903, 1}, {904, 24000}, {905, 15000},
    {906, 10000}, {907, 60536}, {909, 1}, {911, 1}, {65433, 6},
};

constexpr unsigned NumPoints = 24;

} // namespace

BEXOCardSimulator::BEXOCardSimulator()
{
    Preload();
}

void BEXOCardSimulator::Preload()
{
    for (const InputRegisterPreset& preset : InputPresets)
        inputRegisters[preset.address] = MakeUInt16Bytes(preset.value);
    // 908 is the Healthy discrete input in the register map, so the card reports healthy.
    discreteInputs[908] = true;
    // Labels start at 9200 for inputs and 9250 for outputs, 50 higher; i counts from 1 only for
    // the text, so point 0 reads "Input 1".
    for (unsigned i = 1; i <= NumPoints; ++i) {
        holdingRegisters[9199 + i] = MakeFixedWidthText(40, "Input " + std::to_string(i));
        holdingRegisters[9249 + i] = MakeFixedWidthText(40, "Output " + std::to_string(i));
    }
    for (unsigned j = 0; j < NumPoints; ++j) {
        // Four zero bytes for each two-register float field and two for each one-register field;
        // the blocks 50 higher are the output copies.
        holdingRegisters[9000 + j].assign(4, 0);
        holdingRegisters[9100 + j].assign(2, 0);
        holdingRegisters[9150 + j].assign(2, 0);
        holdingRegisters[9300 + j].assign(4, 0);
        holdingRegisters[9350 + j].assign(4, 0);
        holdingRegisters[9400 + j].assign(4, 0);
        holdingRegisters[9450 + j].assign(4, 0);
        // A bulk read stops at the first address without a block, so a value written to a
        // later point would read back as 0 unless every point before it holds a block.
        holdingRegisters[100 + j].assign(2, 0);
        holdingRegisters[150 + j].assign(2, 0);
        holdingRegisters[600 + j].assign(2, 0);
        holdingRegisters[650 + j].assign(2, 0);
        holdingRegisters[65400 + j].assign(2, 0);
    }
    // Rows that are not loaded get no name or units registers.
    for (const ProfileRow& row : ProfileTable) {
        if (row.selector != 0 && row.selector != 3)
            continue;
        inputRegisters[9600 + row.id] = MakeFixedWidthText(32, row.name);
        inputRegisters[9800 + row.id] = MakeFixedWidthText(8, row.units);
    }
}

unsigned char BEXOCardSimulator::HandleRequest(unsigned char functionCode, const std::vector<unsigned char>& data,
                                               std::vector<unsigned char>& replyData)
{
    if (functionCode != MakersCommandFunction)
        return RememberingSimulator::HandleRequest(functionCode, data, replyData);
    // Request layout: a count of the bytes that follow, the command's high and low bytes, then its
    // payload; a 5-byte request must start with 4.
    if (data.size() < 3 || data[0] != data.size() - 1)
        return IllegalValue;
    const unsigned command = data[1] << 8 | data[2];
    // HandleHlwCommand never writes more than MaxChunkBytes, so this buffer is large enough.
    unsigned char out[MaxChunkBytes];
    std::size_t outLength = 0;
    const unsigned char code = HandleHlwCommand(data.data() + 3, data.size() - 3, command, out, &outLength);
    // A non-zero code is returned as it stands and replyData is left unchanged.
    if (code != 0)
        return code;
    // The reply echoes the command after a count of what follows, so 10 note bytes give a count of
    // 12.
    replyData.assign({static_cast<unsigned char>(2 + outLength), data[1], data[2]});
    replyData.insert(replyData.end(), out, out + outLength);
    return 0;
}

unsigned char BEXOCardSimulator::HandleHlwCommand(const unsigned char* payload, std::size_t payloadLength,
                                                  unsigned command, unsigned char* out, std::size_t* outLength)
{
    NoteMemory& notes = Notes();
    // One lock covers the whole command, so each step finishes before another simulator's step on
    // the same cursors can begin.
    boost::lock_guard<boost::mutex> lock(notes.mutex);
    *outLength = 0;
    switch (command) {
    case HLW_READ_IO_NOTE_START:
    case HLW_WRITE_IO_NOTE_START: {
        if (payloadLength != 2)
            return IllegalValue;
        const bool reading = command == HLW_READ_IO_NOTE_START;
        // The note index is big-endian, like the command.
        const std::uint32_t index = payload[0] << 8 | payload[1];
        (reading ? notes.readNote : notes.writeNote) = index;
        // The note is stored before the range check, but only a valid index resets the cursor; a
        // refused start leaves the earlier cursor as it was.
        if (index >= NumNotes)
            return IllegalValue;
        (reading ? notes.readCursor : notes.writeCursor) = 0;
        return 0;
    }
    case HLW_READ_IO_NOTE_NEXT: {
        if (payloadLength != 0)
            return IllegalValue;
        // Once the read has ended or passed the note, the reply is empty and succeeds.
        if (notes.readCursor == EndMarker || notes.readCursor > static_cast<std::int32_t>(NoteBytes - 1))
            return 0;
        std::size_t chunk = MaxChunkBytes;
        const std::size_t left = NoteBytes - notes.readCursor;
        bool ended = false;
        // Fewer bytes left than a full chunk makes this the note's last chunk.
        if (left < chunk) {
            chunk = left;
            ended = true;
        }
        unsigned char bytes[MaxChunkBytes];
        notes.Read(std::uint64_t(notes.readNote) * NoteBytes + notes.readCursor, chunk, bytes);
        std::size_t length = 0;
        // The text stops at the first 0x00 or 0xFF byte, and finding one also ends the read.
        while (length < chunk && bytes[length] != 0x00 && bytes[length] != 0xFF)
            ++length;
        if (length < chunk)
            ended = true;
        // A full chunk with no stop byte moves the cursor by the chunk size; anything shorter sets
        // EndMarker, so the next call returns nothing.
        notes.readCursor = ended ? EndMarker : notes.readCursor + static_cast<std::int32_t>(chunk);
        std::memcpy(out, bytes, length);
        *outLength = length;
        return 0;
    }
    case HLW_WRITE_IO_NOTE_NEXT: {
        // Refused without a valid start, when the chunk would pass the note's end, or when it is
        // larger than one chunk.
        if (notes.writeNote >= NumNotes || notes.writeCursor == EndMarker ||
            notes.writeCursor + payloadLength > NoteBytes || payloadLength > MaxChunkBytes)
            return IllegalValue;
        const std::uint64_t base = std::uint64_t(notes.writeNote) * NoteBytes;
        notes.Write(base + notes.writeCursor, payloadLength, payload);
        // Always terminated, so a shorter rewrite does not show the tail of an older text.
        if (notes.writeCursor + payloadLength < NoteBytes) {
            const unsigned char terminator = 0;
            notes.Write(base + notes.writeCursor + payloadLength, 1, &terminator);
        }
        // An empty payload ends the write; any other moves the cursor so the next chunk follows
        // on.
        notes.writeCursor =
            payloadLength == 0 ? EndMarker : notes.writeCursor + static_cast<std::int32_t>(payloadLength);
        return 0;
    }
    default:
        return IllegalFunction;
    }
}

// Raw access to the whole memory by byte offset across notes, under the same lock, leaving the
// cursors untouched.
void BEXOCardSimulator::ReadNotesMemory(std::size_t offset, std::size_t count, unsigned char* destination)
{
    NoteMemory& notes = Notes();
    boost::lock_guard<boost::mutex> lock(notes.mutex);
    notes.Read(offset, count, destination);
}

void BEXOCardSimulator::WriteNotesMemory(std::size_t offset, std::size_t count, const unsigned char* source)
{
    NoteMemory& notes = Notes();
    boost::lock_guard<boost::mutex> lock(notes.mutex);
    notes.Write(offset, count, source);
}

void BEXOCardSimulator::ResetNotesMemory()
{
    NoteMemory& notes = Notes();
    boost::lock_guard<boost::mutex> lock(notes.mutex);
    // Zeroes every note and ends any read or write in progress, for every simulator at once.
    notes.bytes.assign(NotesMemoryBytes, 0);
    notes.readNote = 0;
    notes.readCursor = EndMarker;
    notes.writeNote = 0;
    notes.writeCursor = EndMarker;
}
