#pragma once

#include <cstdint>

// The card's address space. Per-point fields lie at base + point index, whatever their width.
namespace KorvanelRegisters {

// Input registers (function 4)
constexpr std::uint16_t SerialNumber = 900;
constexpr std::uint16_t VersionFirst = 901;
constexpr std::uint16_t VersionSecond = 902;
constexpr std::uint16_t HardwareRevision = 903;
constexpr std::uint16_t SupplyMillivolts = 904;
constexpr std::uint16_t Reg909 = 909;
constexpr std::uint16_t CardType = 910;
constexpr std::uint16_t CalibratedState = 911;
constexpr std::uint16_t ScalingProfileNames = 9600; // + id, 16 registers (32 characters)
constexpr std::uint16_t ScalingProfileUnits = 9800; // + id, 4 registers (8 characters)
constexpr std::uint16_t FirmwareLevel = 65433;

// Holding registers (function 3; written with 6 or 16). Marked blocks move for outputs from
// firmware level 4 on.
constexpr std::uint16_t UpperLimits = 100; // shifted, int16
constexpr std::uint16_t WatchdogDelayUntilBusOff = 590;
constexpr std::uint16_t WatchdogDelayUntilRemainingOff = 591;
constexpr std::uint16_t LowerLimits = 600; // shifted, int16
constexpr std::uint16_t IoValues = 9000; // never shifted, float (also input registers)
constexpr std::uint16_t ProfileIds = 9100; // shifted, uint16
constexpr std::uint16_t Labels = 9200; // shifted, 20 registers (40 characters)
constexpr std::uint16_t OverrideValues = 9300; // shifted, float, outputs only
constexpr std::uint16_t Offsets = 9400; // shifted, float
constexpr std::uint16_t PartNumbers = 9500; // shifted, 8 registers (15 characters)
constexpr std::uint16_t CalibrationDates = 65100; // shifted, 2 registers
constexpr std::uint16_t LongTermLowTimes = 65200; // inputs only, uint32, never shifted
constexpr std::uint16_t LongTermHighTimes = 65250; // inputs only, uint32, never shifted
constexpr std::uint16_t LongTermPulseCounts = 65300; // inputs only, uint32, never shifted
constexpr std::uint16_t RawValues = 65400; // never shifted (input registers for inputs)
constexpr std::uint16_t SerialNumberWrite = 65432;

// Output offsets are written here directly, whatever the firmware level.
constexpr std::uint16_t OutputOffsets = 9450;

// Discrete inputs (function 2)
constexpr std::uint16_t WatchdogTriggered = 590;
constexpr std::uint16_t Healthy = 908;

// Coils (function 1, written with 5); shifted
constexpr std::uint16_t OverrideActive = 9300;

// Field widths in characters
constexpr unsigned LabelChars = 40;
constexpr unsigned PartNumberChars = 15;
constexpr unsigned ProfileNameChars = 32;
constexpr unsigned ProfileUnitsChars = 8;
constexpr unsigned CalibrationDateBytes = 4;

// Points the long-term statistics can address (blocks are 50 registers apart).
constexpr unsigned LongTermStatsPoints = 50;

// Scaling profiles
constexpr unsigned NumScalingProfiles = 120; // ids 0 to 119
constexpr unsigned DigitalProfileId = 65535; // built in, not held by the card

} // namespace KorvanelRegisters
