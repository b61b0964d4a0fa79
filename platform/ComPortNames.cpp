/*
 * Translates between tty names and COM numbers through one table of three disjoint ranges. Each
 * range has a name prefix, the COM number of index 0 and the highest COM number it allows.
 */
#include "platform/ComPortNames.h"

#include <cctype>

namespace {

struct Kind {
    const char* prefix;
    int firstCom;
    int lastCom;
};

const Kind kinds[] = {
    {"ttyUSB", 101, 200},
    {"ttyACM", 201, ComPortNames::HighestComNumber},
    {"ttyS", 1, 100},
};

} // namespace

int ComPortNames::ComNumber(const std::string& deviceName)
{
    for (const Kind& kind : kinds) {
        const std::string prefix = kind.prefix;
        if (deviceName.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string digits = deviceName.substr(prefix.size());
        // Digits only, no sign, no leading zero (so "ttyS01" does not alias ttyS1).
        if (digits.empty() || digits.size() > 3 || (digits.size() > 1 && digits[0] == '0'))
            return 0;
        int index = 0;
        for (char c : digits) {
            if (!std::isdigit(static_cast<unsigned char>(c)))
                return 0;
            index = index * 10 + (c - '0');
        }
        // ttyACM5 gives 201 + 5 = 206; ttyS100 would give 101, past ttyS's limit of 100, so the
        // result is 0.
        const int com = kind.firstCom + index;
        return com <= kind.lastCom ? com : 0;
    }
    return 0;
}

std::string ComPortNames::DeviceName(int comNumber)
{
    for (const Kind& kind : kinds) {
        if (comNumber >= kind.firstCom && comNumber <= kind.lastCom)
            return kind.prefix + std::to_string(comNumber - kind.firstCom);
    }
    return std::string();
}
