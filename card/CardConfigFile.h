#pragma once

#include "card/IoVectorPair.h"

#include <boost/throw_exception.hpp>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

// Copies the 4 little-endian bytes at offset into *out.
template <typename T>
void ReadValueFromByteVec(const std::vector<unsigned char>& bytes, std::size_t offset, T* out)
{
    static_assert(sizeof(T) == 4, "the file's numbers are 32-bit");
    if (offset > bytes.size() || bytes.size() - offset < 4)
        boost::throw_exception(std::runtime_error("ReadValueFromByteVec(): not enough data to read the value"));
    const std::uint32_t value = static_cast<std::uint32_t>(bytes[offset]) |
        static_cast<std::uint32_t>(bytes[offset + 1]) << 8 | static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
        static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
    std::memcpy(out, &value, sizeof(value));
}

// The .dat card configuration file: format version, card type, the card's opaque configuration
// bytes and, from version 2 on, the IO notes of every point. The checks come in the order the
// restore needs them (the card type is compared between the header and the lengths), and the
// note entries are parsed whole, so a bad file is refused before anything is sent to the card.
// Every refusal is a std::runtime_error raised through boost::throw_exception.
class CardConfigFile {
public:
    using Bytes = std::vector<unsigned char>;
    // One text per point, inputs and outputs by index.
    using Notes = IoVectorPair<std::string>;

    static constexpr unsigned char Version1 = 1; // read only: no lengths, no notes
    static constexpr unsigned char Version2 = 2; // the version written

    // The version 2 file of a configuration and the notes of every point.
    static Bytes Build(int cardType, const Bytes& config, const Notes& notes);

    // The size and the format version.
    static void CheckHeader(const Bytes& data);
    // The header, then the configuration and notes lengths of a version 2 file.
    static CardConfigFile Parse(const Bytes& data);

    unsigned char Version() const { return version; }
    int CardType() const { return cardType; }
    // The configuration bytes to upload, at least 4.
    const Bytes& Config() const { return config; }
    // A version 2 file with a non-empty notes block; otherwise every note is to be cleared.
    bool HasNotes() const { return !notes.empty(); }
    // The note of every point of a card with these counts, each entry checked (index in order,
    // length within the block and at most the 1024 bytes a card holds). Bytes after the last
    // expected entry are ignored.
    Notes ParseNotes(unsigned numInputs, unsigned numOutputs) const;

private:
    CardConfigFile() = default;

    unsigned char version = 0;
    int cardType = 0;
    Bytes config;
    Bytes notes;
};
