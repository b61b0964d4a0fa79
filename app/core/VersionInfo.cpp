/*
 * Fills whichever of the four version outputs the caller passes with the built-in version numbers,
 * skipping null pointers.
 */
#include "app/core/VersionInfo.h"

#include "VersionNumbers.h"

namespace {

void Store(std::uint16_t* output, unsigned long value)
{
    // Keeps only the low 16 bits, so a value of 0x12345 is stored as 0x2345.
    if (output)
        *output = static_cast<std::uint16_t>(value & 0xFFFFu);
}

} // namespace

void GetExeFileVersion(std::uint16_t* major, std::uint16_t* minor, std::uint16_t* build, std::uint16_t* revision)
{
    Store(major, KORVANEL_VERSION_MAJOR);
    Store(minor, KORVANEL_VERSION_MINOR);
    Store(build, KORVANEL_VERSION_BUILD);
    Store(revision, KORVANEL_VERSION_REVISION);
}
