/*
 * Writes and reads the card configuration file. A version 2 file is a version byte, a card type
 * byte, a 4-byte little-endian length with the configuration bytes after it, and then a 4-byte
 * length with the notes block after it. Build lays out the inputs' note entries and then the
 * outputs', each as an index, a length and the text. Parse checks the header and both lengths
 * before it splits the data. ParseNotes walks the notes block later, once the card's point counts
 * are known. A version 1 file is only the two header bytes and the configuration.
 */
#include "card/CardConfigFile.h"

#include "card/HlwCommands.h"

namespace {

[[noreturn]] void Refuse(const char* message)
{
    boost::throw_exception(std::runtime_error(message));
}

void AppendUInt32(std::vector<unsigned char>& out, std::uint32_t value)
{
    // Low byte first: 0x01020304 is appended as 04 03 02 01, the order ReadValueFromByteVec reads
    // back.
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<unsigned char>(value >> shift));
}

void AppendNoteEntries(std::vector<unsigned char>& out, const std::vector<std::string>& notes)
{
    for (std::size_t i = 0; i < notes.size(); ++i) {
        // Each call numbers its own vector from 0, so output entries restart at index 0 after the
        // inputs, which is what ParseEntries expects.
        AppendUInt32(out, static_cast<std::uint32_t>(i));
        AppendUInt32(out, static_cast<std::uint32_t>(notes[i].size()));
        out.insert(out.end(), notes[i].begin(), notes[i].end());
    }
}

void ParseEntries(const std::vector<unsigned char>& block, std::size_t& at, std::vector<std::string>& texts)
{
    // The caller sizes texts to the card's point count; a block with fewer entries fails in
    // ReadValueFromByteVec, which throws when 4 bytes are not there.
    for (std::size_t i = 0; i < texts.size(); ++i) {
        std::uint32_t index = 0;
        std::uint32_t length = 0;
        ReadValueFromByteVec(block, at, &index);
        if (index != i)
            Refuse("IO Notes data is invalid (is corrupt)");
        // The length is read at at + 4 before at moves; both reads are bounds-checked, so at + 8
        // never passes the block's end.
        ReadValueFromByteVec(block, at + 4, &length);
        at += 8;
        // Since at is at most block.size() here, the subtraction cannot wrap; a length reaching
        // past the block is refused.
        if (block.size() - at < length)
            Refuse("IO Notes data is invalid (is corrupt)");
        // No card holds a longer note; the card would refuse it only after the upload.
        if (length > HlwLimits::MaxIoNoteWrite)
            Refuse("IO Notes data is invalid (note longer than 1024 bytes)");
        texts[i].assign(block.begin() + at, block.begin() + at + length);
        at += length;
    }
}

} // namespace

CardConfigFile::Bytes CardConfigFile::Build(int cardType, const Bytes& config, const Notes& notes)
{
    Bytes entries;
    AppendNoteEntries(entries, notes.inputs);
    AppendNoteEntries(entries, notes.outputs);

    // The cast keeps only the card type's low 8 bits.
    Bytes out = {Version2, static_cast<unsigned char>(cardType)};
    // 10 is the 2 header bytes plus the two 4-byte lengths.
    out.reserve(10 + config.size() + entries.size());
    AppendUInt32(out, static_cast<std::uint32_t>(config.size()));
    out.insert(out.end(), config.begin(), config.end());
    AppendUInt32(out, static_cast<std::uint32_t>(entries.size()));
    out.insert(out.end(), entries.begin(), entries.end());
    return out;
}

void CardConfigFile::CheckHeader(const Bytes& data)
{
    // 6 bytes hold the version, the type and a configuration length; a version 1 file shorter than
    // this is refused as well.
    if (data.size() < 6)
        Refuse("not enough data to be valid");
    if (data[0] != Version1 && data[0] != Version2)
        Refuse("data format version is not a known value - from newer software or corrupt?");
}

CardConfigFile CardConfigFile::Parse(const Bytes& data)
{
    CheckHeader(data);
    CardConfigFile file;
    file.version = data[0];
    file.cardType = data[1];
    if (file.version == Version1) {
        // Everything after the two header bytes is the configuration; notes stays empty, so
        // HasNotes is false.
        file.config.assign(data.begin() + 2, data.end());
        return file;
    }

    std::uint32_t configLength = 0;
    ReadValueFromByteVec(data, 2, &configLength);
    // Sums in 64 bits: a huge length is refused, never wrapped around.
    const std::uint64_t n = configLength;
    // CheckHeader guaranteed at least 6 bytes, so data.size() - 6 cannot wrap. At least 4 bytes
    // are needed for the write start command. Example: for 20 bytes and configLength 10, the notes
    // length is read at 16 and must be 0, since 10 + 10 + 0 = 20.
    if (n > data.size() - 6 || n < 4)
        Refuse("config data invalid (is corrupt)");
    std::uint32_t notesLength = 0;
    ReadValueFromByteVec(data, static_cast<std::size_t>(6 + n), &notesLength);
    // The lengths must account for every byte: trailing or missing bytes are both refused.
    if (10 + n + notesLength != data.size())
        Refuse("config data invalid (is corrupt)");
    file.config.assign(data.begin() + 6, data.begin() + static_cast<std::ptrdiff_t>(6 + n));
    file.notes.assign(data.begin() + static_cast<std::ptrdiff_t>(10 + n), data.end());
    return file;
}

CardConfigFile::Notes CardConfigFile::ParseNotes(unsigned numInputs, unsigned numOutputs) const
{
    Notes texts;
    texts.Resize(numInputs, numOutputs);
    // An empty block leaves every point's text empty.
    if (notes.empty())
        return texts;
    std::size_t at = 0;
    ParseEntries(notes, at, texts.inputs);
    // at is shared, so the output entries are read from where the input entries ended.
    ParseEntries(notes, at, texts.outputs);
    return texts;
}
