#pragma once

#include <string>
#include <vector>

// Reply parsers: each takes a reply's data part (between function code and CRC). A frame that is
// still incomplete raises Modbus::ReplyTooShortError; an inconsistent one Modbus::Error (kind 0).
namespace ModbusReplyParsers {

using Payload = std::vector<unsigned char>;

unsigned short ParseReadRegisterReply(const Payload& payload);
// The bytes after the byte count, checked against it.
Payload CheckReadRegistersReply(const Payload& payload);
std::vector<unsigned short> ParseReadRegistersAsUInt16s(const Payload& payload);
std::vector<short> ParseReadRegistersAsInt16s(const Payload& payload);
std::vector<float> ParseReadRegistersAsFloats(const Payload& payload);
std::vector<unsigned int> ParseReadRegistersAsUInt32s(const Payload& payload);
Payload ParseReadRegistersAsData(const Payload& payload);
std::string ParseReadRegistersAsString(const Payload& payload);
std::vector<bool> ParseReadBoolsReply(unsigned count, const Payload& payload);
bool ParseReadBoolReply(const Payload& payload);
void ParseWriteRegistersReply(const Payload& payload);
void ParseWriteBoolReply(const Payload& payload);
Payload ParseHlwCommandReply(const Payload& payload);

// Big-endian decoders shared with the card layer.
float DecodeFloat(const unsigned char* bytes);
unsigned int DecodeUInt32(const unsigned char* bytes);

} // namespace ModbusReplyParsers
