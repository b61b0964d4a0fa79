#pragma once

#include <cstdint>
#include <string>

// One named value of an enumerated card parameter.
struct EnumLabel {
    std::string label;
    std::uint16_t value = 0;
};
