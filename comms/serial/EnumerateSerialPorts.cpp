/*
 * Lists the present COM ports through the sysfs lister and can keep only those that open
 * exclusively right now. Each kept port becomes a SerialPortInfo with a wide path, a description
 * and a friendly name. A refusal for want of permission is also copied into the optional denied
 * list; any other refusal just drops the port. The UTF-8 decoder replaces an invalid byte with
 * U+FFFD one byte at a time, so a broken sequence never swallows the valid bytes after it.
 */
#include "comms/serial/EnumerateSerialPorts.h"

#include "platform/SerialDevice.h"
#include "platform/SysfsSerialPortLister.h"
#include "platform/SystemCallError.h"

#include <cerrno>
#include <cstdint>
#include <stdexcept>

namespace {

// Sysfs strings are UTF-8; a byte that is no part of a valid sequence becomes U+FFFD.
std::wstring FromUtf8(const std::string& text)
{
    std::wstring wide;
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        int extra = 0;
        std::uint32_t code = lead;
        // Leads 0xC0 and 0xC1 are left out because they could only start overlong two-byte forms.
        // Any other byte of 0x80 or more is either a stray continuation byte or a lead above 0xF4,
        // and becomes U+FFFD below.
        if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
            code = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
            code = lead & 0x07;
        } else if (lead >= 0x80) {
            wide.push_back(L'\xFFFD');
            ++i;
            continue;
        }
        // The last continuation byte must lie inside the text. Example: E2 82 AC gives 0x2, then
        // 0x82, then 0x20AC.
        bool valid = i + extra < text.size();
        for (int k = 1; valid && k <= extra; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        // These minimums reject overlong three- and four-byte forms. Surrogates and values above
        // 0x10FFFF are rejected as well.
        const std::uint32_t minimum = extra == 2 ? 0x800 : extra == 3 ? 0x10000 : 0;
        if (!valid || code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            // Only the lead byte is skipped, so a truncated sequence's next byte is decoded
            // afresh.
            wide.push_back(L'\xFFFD');
            ++i;
            continue;
        }
        wide.push_back(static_cast<wchar_t>(code));
        i += static_cast<std::size_t>(extra) + 1;
    }
    return wide;
}

std::wstring FromAscii(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

// 0 when the port can be opened now, else the errno of the refusal.
int OpenTestError(const std::string& path, const std::string& lockDir)
{
    try {
        SerialDevice::OpenExclusive(path, lockDir); // closed again at once
        return 0;
    } catch (const SystemCallError& error) {
        // A refusal that carries no errno becomes EIO, because 0 would read as "openable".
        return error.ErrorNumber() != 0 ? error.ErrorNumber() : EIO; // a refusal all the same
    }
}

} // namespace

void ThrowWithLastError(const std::string& prefix)
{
    throw std::runtime_error(prefix + SystemCallError::Suffix(errno));
}

void EnumerateSerialPorts(std::vector<SerialPortInfo>& ports, bool openTest, const SerialDeviceRoots& roots,
                          std::vector<DeniedSerialPort>* denied)
{
    ports.clear();
    if (denied)
        denied->clear();
    std::vector<SysfsSerialPort> found;
    try {
        found = SysfsSerialPortLister(roots).List();
    } catch (const std::exception& error) {
        throw std::runtime_error(std::string("Failed to enumerate available serial ports: ") + error.what());
    }
    for (const SysfsSerialPort& port : found) {
        if (openTest) {
            const int refusal = OpenTestError(port.devicePath, roots.lockRoot);
            // A port refused for permission is recorded as denied and is still left out. A busy or
            // locked port is only left out.
            if (denied && DeniedSerialPort::IsPermissionError(refusal))
                denied->push_back(DeniedSerialPort{port.comNumber, port.devicePath, refusal});
            if (refusal != 0)
                continue;
        }
        SerialPortInfo info;
        info.portNumber = port.comNumber;
        info.devicePath = FromUtf8(port.devicePath);
        info.isUsb = port.isUsb;
        // A non-USB port, or a USB port without a product string, gets the generic description.
        // For example, COM3 with product "X" is named "X (COM3)".
        info.deviceDescription = port.isUsb && !port.product.empty() ? FromUtf8(port.product) : L"Communications Port";
        info.friendlyName = info.deviceDescription + L" (COM" + FromAscii(std::to_string(port.comNumber)) + L")";
        ports.push_back(info);
    }
}
