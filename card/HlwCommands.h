#pragma once

#include <cstddef>
#include <cstdint>

// The card maker's numbered commands, carried in Modbus function 100.
enum HlwCommandNumber : std::uint16_t {
    HLW_READ_CONFIG_START = 1,
    HLW_READ_CONFIG_NEXT = 2,
    HLW_WRITE_CONFIG_START = 3,
    HLW_WRITE_CONFIG_NEXT = 4,
    HLW_READ_CALIB_TABLE = 5,
    HLW_CALIB_STORE = 6,
    HLW_WRITE_CALIB_DATA = 7,
    HLW_GET_BUILD_DATE = 8,
    HLW_GET_PARAMETER_DEFN = 9,
    HLW_GET_PARAMETER_ENUM_DEFN = 10,
    HLW_READ_IO_NOTE_START = 11,
    HLW_READ_IO_NOTE_NEXT = 12,
    HLW_WRITE_IO_NOTE_START = 13,
    HLW_WRITE_IO_NOTE_NEXT = 14,
};

namespace HlwLimits {
constexpr std::size_t UploadChunkBytes = 128; // configuration and note chunks we send
constexpr std::size_t MaxIoNoteWrite = 1024; // SetIoNote refuses longer texts
constexpr std::size_t MaxIoNoteRead = 64 * 1024; // a note the card sends beyond this is refused
constexpr std::size_t MaxConfigRead = 1024 * 1024; // likewise a configuration
constexpr std::size_t MaxParameters = 65536;
constexpr std::size_t MaxEnumLabels = 65536;
} // namespace HlwLimits
