#pragma once

#include "card/sim/RememberingSimulator.h"

#include <cstdint>
#include <vector>

// Function 100 on the simulated cards: the request data is a length byte, the command number (high
// byte first) and its payload; the reply data the same, with the command's output as payload.
// handle(number, payload, out) returns 0 or the exception code to answer with.
template <typename Handler>
unsigned char HandleUserCommandFrame(const std::vector<unsigned char>& data, std::vector<unsigned char>& replyData,
                                     Handler&& handle)
{
    if (data.size() < 3 || data[0] != data.size() - 1)
        return RememberingSimulator::IllegalValue;
    const std::uint16_t number = static_cast<std::uint16_t>(data[1] << 8 | data[2]);
    std::vector<unsigned char> out;
    const unsigned char code = handle(number, std::vector<unsigned char>(data.begin() + 3, data.end()), out);
    if (code != 0)
        return code;
    replyData.push_back(static_cast<unsigned char>(out.size() + 2));
    replyData.push_back(data[1]);
    replyData.push_back(data[2]);
    replyData.insert(replyData.end(), out.begin(), out.end());
    return 0;
}
