#pragma once

#include "card/CardParameter.h"
#include "card/KorvanelDate.h"
#include "card/KorvanelIoDirection.h"
#include "comms/async/FutureThen.h"
#include "comms/async/ScopedAsyncCalls.h"
#include "comms/modbus/ScopedModbusRequests.h"

#include <array>
#include <atomic>
#include <boost/thread/future.hpp>
#include <cstdint>
#include <string>
#include <vector>

class ModbusMasterDatalink;

// The card command layer: every card operation over one shared datalink, as a call that returns a
// future. Direct operations queue their request from the caller's thread (with at most a decoding
// continuation); threaded ones run their blocking Do... body on a worker of their own. The card
// type and firmware level are read once per object and kept. Used by one caller at a time;
// destruction interrupts and joins the workers, then cancels this object's requests. The datalink
// must outlive the object.
class KorvanelCommsCommon {
public:
    explicit KorvanelCommsCommon(ModbusMasterDatalink* modbus);
    KorvanelCommsCommon(const KorvanelCommsCommon&) = delete;
    KorvanelCommsCommon& operator=(const KorvanelCommsCommon&) = delete;
    virtual ~KorvanelCommsCommon();

    // Identity and health
    boost::future<unsigned short> GetFirmwareVersion();
    boost::future<int> GetCardType(bool useCache);
    boost::future<unsigned int> GetNumInputs();
    boost::future<unsigned int> GetNumOutputs();
    boost::future<std::string> GetVersionString();
    boost::future<float> GetSupplyVoltage();
    boost::future<unsigned short> GetSerialNumber();
    boost::future<unsigned short> GetHardwareRevision();
    boost::future<unsigned short> GetCalibratedState();
    boost::future<unsigned short> GetReg909();
    boost::future<bool> GetHealthyFlag();

    // Watchdog
    boost::future<bool> GetWatchdogTriggered();
    boost::future<unsigned short> GetWatchdogDelayUntilBusOff();
    boost::future<unsigned short> GetWatchdogDelayUntilRemainingOff();
    boost::future<void> SetWatchdogDelayUntilBusOff(unsigned short seconds);
    boost::future<void> SetWatchdogDelayUntilRemainingOff(unsigned short seconds);

    boost::future<void> SetSerialNumber(unsigned short serial);
    boost::future<unsigned short> ReadRegister(bool holding, std::uint16_t address);

    // Single points, direct
    boost::future<unsigned short> GetRawIoValue(Korvanel::IoDirection dir, unsigned int io);
    boost::future<void> SetRawOutputValue(unsigned int io, unsigned short code);
    boost::future<void> SetIoValue(unsigned int io, float value);
    boost::future<void> SetIoOffset(Korvanel::IoDirection dir, unsigned int io, float offset);
    boost::future<std::string> GetScalingProfileName(unsigned int id);
    boost::future<std::string> GetScalingProfileUnits(unsigned int id);

    // Single points, threaded (the output shift needs the firmware level)
    boost::future<std::string> GetIoLabel(Korvanel::IoDirection dir, unsigned int io);
    boost::future<void> SetIoLabel(Korvanel::IoDirection dir, unsigned int io, const std::string& text);
    boost::future<std::string> GetIoPartNumber(Korvanel::IoDirection dir, unsigned int io);
    boost::future<void> SetIoPartNumber(Korvanel::IoDirection dir, unsigned int io, const std::string& text);
    boost::future<Korvanel::Date> GetCalibrationDate(Korvanel::IoDirection dir, unsigned int io);
    boost::future<void> SetCalibrationDate(Korvanel::IoDirection dir, unsigned int io, const Korvanel::Date& date);
    boost::future<void> SetIoProfileId(Korvanel::IoDirection dir, unsigned int io, unsigned int id);
    boost::future<void> SetLowerLimit(Korvanel::IoDirection dir, unsigned int io, short limit);
    boost::future<void> SetUpperLimit(Korvanel::IoDirection dir, unsigned int io, short limit);
    boost::future<void> SetOverrideValue(unsigned int io, float value);
    boost::future<void> SetOverrideActive(unsigned int io, bool active);
    // Throws std::runtime_error "ResetLongTermStats: invalid ioPoint" at once for 50 or more.
    boost::future<void> ResetLongTermStats(unsigned int ioPoint);

    // Bulk reads: one entry per point of the direction; a reply with another count fails with
    // Modbus::Error kind 0.
    boost::future<std::vector<float>> GetIoValues(Korvanel::IoDirection dir);
    boost::future<std::vector<float>> GetIoOffsets(Korvanel::IoDirection dir);
    boost::future<std::vector<unsigned short>> GetIoProfileIds(Korvanel::IoDirection dir);
    boost::future<std::vector<short>> GetLowerLimits(Korvanel::IoDirection dir);
    boost::future<std::vector<short>> GetUpperLimits(Korvanel::IoDirection dir);
    boost::future<std::vector<unsigned short>> GetRawIoValues(Korvanel::IoDirection dir);
    boost::future<std::vector<float>> GetOverrideValues();
    boost::future<std::vector<bool>> GetOverrideActiveFlags();
    boost::future<std::vector<unsigned int>> GetLongTermLowTimes();
    boost::future<std::vector<unsigned int>> GetLongTermHighTimes();
    boost::future<std::vector<unsigned int>> GetLongTermPulseCounts();

    // IO notes (card types 3 and 4 from level 6). SetIoNote throws Modbus::Error "IO note too long"
    // (kind 0) at once for a text over 1024 bytes.
    boost::future<std::string> GetIoNote(Korvanel::IoDirection dir, unsigned int io);
    boost::future<void> SetIoNote(Korvanel::IoDirection dir, unsigned int io, const std::string& text);

    // Parameter definitions (level 5 and more; below: Korvanel::FirmwareTooOldError).
    boost::future<CardParamsVec> GetParameterDefinitions();

    // The whole configuration in the .dat form (version 2), and its checked restore.
    boost::future<std::vector<unsigned char>> ReadConfig();
    boost::future<void> WriteConfig(const std::vector<unsigned char>& data);

    // Calibration tables and build date (maker's commands)
    boost::future<std::vector<float>> ReadCalibrationTable(unsigned char index);
    boost::future<void> WriteCalibrationData(unsigned char index, const void* data, unsigned int size);
    boost::future<void> WriteCalibTable(unsigned char index, std::array<float, 16> values);
    boost::future<void> WriteCalibValue(unsigned char index, float value);
    boost::future<void> BeginCalibrationWrite();
    boost::future<void> EndCalibrationWrite();
    boost::future<std::string> GetSoftwareBuildDate();

    // Blocking helpers for worker threads (never the GUI thread).
    // base + index, 50 higher for an output from firmware level 4 on.
    std::uint16_t AdjustIoAddress(std::uint16_t address, Korvanel::IoDirection dir);
    // The number of points of the direction (outputs for any dir other than Input).
    unsigned int GetIoCount(Korvanel::IoDirection dir);

    // Blocking bodies of the threaded operations.
    std::string DoGetIoLabel(Korvanel::IoDirection dir, unsigned int io);
    void DoSetIoLabel(Korvanel::IoDirection dir, unsigned int io, const std::string& text);
    std::string DoGetIoPartNumber(Korvanel::IoDirection dir, unsigned int io);
    void DoSetIoPartNumber(Korvanel::IoDirection dir, unsigned int io, const std::string& text);
    Korvanel::Date DoGetCalibrationDate(Korvanel::IoDirection dir, unsigned int io);
    void DoSetCalibrationDate(Korvanel::IoDirection dir, unsigned int io, const Korvanel::Date& date);
    void DoSetIoProfileId(Korvanel::IoDirection dir, unsigned int io, unsigned int id);
    void DoSetLowerLimit(Korvanel::IoDirection dir, unsigned int io, short limit);
    void DoSetUpperLimit(Korvanel::IoDirection dir, unsigned int io, short limit);
    void DoSetOverrideValue(unsigned int io, float value);
    void DoSetOverrideActive(unsigned int io, bool active);
    void DoResetLongTermStats(unsigned int ioPoint);
    std::vector<float> DoGetIoValues(Korvanel::IoDirection dir);
    std::vector<float> DoGetIoOffsets(Korvanel::IoDirection dir);
    std::vector<unsigned short> DoGetIoProfileIds(Korvanel::IoDirection dir);
    std::vector<short> DoGetLowerLimits(Korvanel::IoDirection dir);
    std::vector<short> DoGetUpperLimits(Korvanel::IoDirection dir);
    std::vector<unsigned short> DoGetRawIoValues(Korvanel::IoDirection dir);
    std::vector<float> DoGetOverrideValues();
    std::vector<bool> DoGetOverrideActiveFlags();
    std::vector<unsigned int> DoGetLongTermLowTimes();
    std::vector<unsigned int> DoGetLongTermHighTimes();
    std::vector<unsigned int> DoGetLongTermPulseCounts();
    unsigned short DoGetFirmwareVersion();
    std::string DoGetIoNote(Korvanel::IoDirection dir, unsigned int io);
    // No length check: the configuration restore writes notes as the file holds them.
    void DoSetIoNote(Korvanel::IoDirection dir, unsigned int io, const std::string& text);
    CardParamsVec DoGetParameterDefinitions();
    std::vector<unsigned char> DoReadConfig();
    void DoWriteConfig(const std::vector<unsigned char>& data);

private:
    template <typename T>
    boost::future<T> Threaded(boost::function0<T> body)
    {
        return asyncCalls.Call<T>(body);
    }

    // The maker's command, its reply waited for.
    std::vector<unsigned char> Command(std::uint16_t command, const std::vector<unsigned char>& payload);
    std::uint16_t NoteIndex(Korvanel::IoDirection dir, unsigned int io);

    ScopedModbusRequests requests;
    std::atomic<int> cachedCardType{0};
    std::atomic<std::uint16_t> cachedFirmwareVersion{0};
    FutureThen futureThen;
    ScopedAsyncCalls asyncCalls;
};
