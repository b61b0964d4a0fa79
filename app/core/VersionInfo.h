#pragma once

#include <cstdint>

// The four numbers of the program's version (major, minor, build, revision), as built in.
// Each output is optional; every given one is set, to 0 where the version says nothing.
void GetExeFileVersion(std::uint16_t* major, std::uint16_t* minor = nullptr, std::uint16_t* build = nullptr,
                       std::uint16_t* revision = nullptr);
