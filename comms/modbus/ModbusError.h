#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace Modbus {

// A Modbus failure. kind: 0 protocol or other, 1 no reply, 2 exception reply from the node
// (exceptionCode then holds the node's code).
class Error : public std::runtime_error {
public:
    static constexpr std::uint32_t KindProtocol = 0;
    static constexpr std::uint32_t KindTimeout = 1;
    static constexpr std::uint32_t KindExceptionReply = 2;

    Error(const std::string& message, std::uint32_t kind, std::uint8_t exceptionCode)
        : std::runtime_error(message), kind(kind), exceptionCode(exceptionCode)
    {
    }

    std::uint32_t kind;
    std::uint8_t exceptionCode;
};

// Raised by a reply parser when the frame passed its CRC but is shorter than the function needs:
// the request stays in flight and waits for more bytes.
class ReplyTooShortError : public Error {
public:
    explicit ReplyTooShortError(const std::string& message) : Error(message, KindProtocol, 0) {}
};

// Every queued request gets this when the reply timer expires.
class TimeoutError : public Error {
public:
    explicit TimeoutError(const std::string& message) : Error(message, KindTimeout, 0) {}
};

std::string ExceptionCodeText(std::uint8_t code);

} // namespace Modbus
