/*
 * Sends framed requests to the calibration board over the serial port and checks the replies.
 * Transact does the length byte and checksum, and Command adds the echoed command code and the
 * status byte on top of it. GetVersion, ReadEeprom, WriteEeprom and SetRouting each make one
 * Command call with their arguments packed as bytes. All traffic goes through the one comms
 * object, whose per-byte timeout the constructor sets, and throwOnNak decides whether a nonzero
 * status throws. Two free helpers check that a value fits in a byte and map a calibrated path to
 * the board's path code.
 */
#include "calibration/CalibBoardLink.h"

#include "calibration/ThrowError.h"

namespace {

// Returns the two's complement of the byte sum, so payload plus checksum sums to 0 mod 256.
// Example: payload {1, 2} sums to 3, gets 253, and 3 + 253 = 256 wraps to 0.
std::uint8_t Checksum(const CalibBoardLink::Bytes& payload)
{
    std::uint8_t sum = 0;
    for (unsigned char byte : payload)
        sum = static_cast<std::uint8_t>(sum + byte);
    return static_cast<std::uint8_t>(-sum);
}

} // namespace

CalibBoardLink::CalibBoardLink(int port, const SerialDeviceRoots& roots) : comms(port, BaudRate, roots)
{
    comms.SetDefaultTimeoutMs(ByteTimeoutMs);
}

void CalibBoardLink::Transact(const Bytes& request, Bytes& reply)
{
    // The length goes out as a single byte, so 255 is the largest payload that can be framed.
    if (request.size() > MaxPayloadBytes)
        ThrowError("request size too large");
    Bytes frame;
    frame.reserve(request.size() + 2);
    frame.push_back(static_cast<unsigned char>(request.size()));
    frame.insert(frame.end(), request.begin(), request.end());
    frame.push_back(Checksum(request));
    // Whatever is still queued came before this request (a repeated reply, say) and answers
    // nothing of it; one link serves a whole run.
    comms.DiscardQueued();
    comms.Send(frame);

    reply.clear();
    // As in the request, the reply's length byte is not covered by its checksum. Each ReadByte
    // waits up to ByteTimeoutMs.
    const unsigned length = comms.ReadByte();
    std::uint8_t sum = 0;
    for (unsigned i = 0; i < length; ++i) {
        const unsigned char byte = comms.ReadByte();
        reply.push_back(byte);
        sum = static_cast<std::uint8_t>(sum + byte);
    }
    const unsigned char checksum = comms.ReadByte();
    if (static_cast<std::uint8_t>(sum + checksum) != 0)
        ThrowError("checksum failure");
}

std::uint8_t CalibBoardLink::Command(std::uint8_t code, const Bytes* args, Bytes* replyData)
{
    Bytes request{code};
    if (args)
        request.insert(request.end(), args->begin(), args->end());
    Bytes reply;
    Transact(request, reply);
    // Byte 0 of a reply echoes the command code and byte 1 is the status, so anything shorter than
    // two bytes cannot be a valid reply.
    if (reply.size() < 2)
        ThrowError("reply too short");
    if (reply[0] != code)
        ThrowError("reply does not correspond to requested command");
    const std::uint8_t status = reply[1];
    if (replyData)
        replyData->assign(reply.begin() + 2, reply.end());
    if (throwOnNak && status != 0)
        ThrowError("reply to command was not an ACK");
    return status;
}

std::uint8_t CalibBoardLink::GetVersion()
{
    const Bytes none;
    Bytes data;
    Command(GetVersionCommand, &none, &data);
    if (data.size() != 1)
        ThrowError("reply data size from get-version command is not 1 byte");
    return data[0];
}

CalibBoardLink::Bytes CalibBoardLink::ReadEeprom(std::uint8_t address)
{
    const Bytes args{address};
    Bytes data;
    Command(ReadEepromCommand, &args, &data);
    return data;
}

void CalibBoardLink::WriteEeprom(std::uint8_t address, const Bytes& data)
{
    // The request is the code, the address, then the data, so data longer than 253 bytes exceeds
    // the 255-byte limit checked in Transact.
    Bytes args{address};
    args.insert(args.end(), data.begin(), data.end());
    Command(WriteEepromCommand, &args);
}

void CalibBoardLink::SetRouting(unsigned input, unsigned pathCode, unsigned refBits)
{
    // Every argument must fit in a byte: an input of 256 throws before anything is sent.
    const Bytes args{CheckFitsInByte(input), CheckFitsInByte(pathCode), CheckFitsInByte(refBits)};
    Command(SetRoutingCommand, &args);
}

std::uint8_t CheckFitsInByte(std::uint32_t value)
{
    if (value > 255)
        ThrowError("Val is too big to fit in a byte");
    return static_cast<std::uint8_t>(value);
}

unsigned BoardPathCode(int path)
{
    // Any path outside 0 to 3 throws.
    switch (path) {
    case 0:
        return 1;
    case 1:
        return 18;
    case 2:
        return 4;
    case 3:
        return 8;
    default:
        ThrowError("Invalid calibrated-path value");
    }
}
