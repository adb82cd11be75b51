/*
 * Gathers the serial ports Windows knows from three sources in turn: present devices with the COM
 * port interface, present devices of the Ports class, then the registry's SERIALCOMM map. Each
 * source passes its names through add, which keeps each COM name once, holds the first description
 * found and fills an empty one from a later source. serialPorts then sorts the list by name length
 * and then text, and serialPortLines turns it into one text line a port.
 */
#include "platform/windows/serial/port_list.h"

#include <windows.h>
#include <setupapi.h>

#include <algorithm>
#include <tuple>

namespace shell::win32 {

namespace {

// The COM port device interface, and the Ports device class.
constexpr GUID kComPortInterface{0x86E0D1E0, 0x8089, 0x11D0, {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};
constexpr GUID kPortsClass{0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

// The first call asks only for the UTF-8 size, the second fills the string. With length -1 the
// input is zero-terminated and the size counts that zero, so it is dropped. A failed conversion
// gives an empty string.
std::string narrow(const wchar_t* text, int length = -1) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string result(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, result.data(), size, nullptr, nullptr);
    if (length < 0) result.pop_back();  // the terminating zero
    return result;
}

// A text value of a registry key (REG_SZ), empty when there is none.
std::string textValue(HKEY key, const wchar_t* name) {
    wchar_t value[256] = {};
    // The size leaves one wchar_t spare, so the zeroed buffer stays terminated even when the
    // stored text fills it without its own zero. A longer value makes the call fail, and the
    // result is empty.
    DWORD type = 0, size = sizeof value - sizeof(wchar_t);
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return {};
    return narrow(value);
}

std::string deviceProperty(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property) {
    wchar_t value[256] = {};
    // The same spare wchar_t keeps the text terminated. A property that is missing or too long for
    // the buffer gives an empty string.
    if (!SetupDiGetDeviceRegistryPropertyW(set, &device, property, nullptr, reinterpret_cast<BYTE*>(value),
                                           sizeof value - sizeof(wchar_t), nullptr))
        return {};
    return narrow(value);
}

// "COM5" and "com12" pass. "COM", "COM5A" and "Com5" fail, because at least one character must
// follow the prefix and all of them must be digits.
bool isComPort(std::string_view name) {
    return name.size() > 3 && (name.starts_with("COM") || name.starts_with("com")) &&
           name.find_first_not_of("0123456789", 3) == std::string_view::npos;
}

void add(std::vector<SerialPortInfo>& ports, const std::string& port, const std::string& description) {
    // A device with no PortName value gives an empty name, which fails here and is skipped.
    if (!isComPort(port)) return;
    for (SerialPortInfo& known : ports)
        if (known.port == port) {
            if (known.description.empty()) known.description = description;
            return;
        }
    ports.push_back({port, description});
}

// The devices of a class or interface that are present, with the port name their driver gave them.
void addDevices(std::vector<SerialPortInfo>& ports, const GUID& guid, DWORD flags) {
    const HDEVINFO set = SetupDiGetClassDevsW(&guid, nullptr, nullptr, flags | DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) return;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    // The loop stops at the first index SetupDiEnumDeviceInfo does not fill, which is past the
    // last device.
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &device); ++i) {
        const HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE) continue;
        const std::string port = textValue(key, L"PortName");
        RegCloseKey(key);
        std::string name = deviceProperty(set, device, SPDRP_FRIENDLYNAME);
        // The friendly name is tried first and the device description second. Its " (COMn)" suffix
        // is then removed.
        if (name.empty()) name = deviceProperty(set, device, SPDRP_DEVICEDESC);
        add(ports, port, withoutPortName(name, port));
    }
    SetupDiDestroyDeviceInfoList(set);
}

// The registry's map of serial devices to port names.
void addSerialComm(std::vector<SerialPortInfo>& ports) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256], value[64] = {};
        // These are declared inside the loop because RegEnumValueW overwrites nameLength and size
        // on each call. A value too long for its buffer fails and is skipped. Only the port names
        // are kept, with no description.
        DWORD nameLength = 256, type = 0, size = sizeof value - sizeof(wchar_t);
        const LONG result =
            RegEnumValueW(key, i, name, &nameLength, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
        if (result == ERROR_NO_MORE_ITEMS) break;
        if (result == ERROR_SUCCESS && type == REG_SZ) add(ports, narrow(value), {});
    }
    RegCloseKey(key);
}

auto numberOrder(const SerialPortInfo& port) {
    // Comparing the length first puts "COM2" (4 characters) before "COM10" (5). Names of equal
    // length then compare as text.
    return std::make_tuple(port.port.size(), port.port);
}

}  // namespace

std::string withoutPortName(std::string_view friendlyName, std::string_view port) {
    const std::string suffix = " (" + std::string(port) + ")";
    // Only an exact trailing " (COM5)" is removed. "USB Serial Port (COM5)" becomes "USB Serial
    // Port", while a name ending in "(COM7)" is left as it is.
    if (friendlyName.ends_with(suffix)) friendlyName.remove_suffix(suffix.size());
    return std::string(friendlyName);
}

std::vector<SerialPortInfo> serialPorts() {
    std::vector<SerialPortInfo> ports;
    addDevices(ports, kComPortInterface, DIGCF_DEVICEINTERFACE);
    addDevices(ports, kPortsClass, 0);
    addSerialComm(ports);
    std::sort(ports.begin(), ports.end(),
              [](const SerialPortInfo& a, const SerialPortInfo& b) { return numberOrder(a) < numberOrder(b); });
    return ports;
}

std::vector<std::string> serialPortLines(const std::vector<SerialPortInfo>& ports) {
    std::vector<std::string> lines;
    for (const SerialPortInfo& port : ports)
        lines.push_back(port.description.empty() ? port.port : port.port + "  " + port.description);
    return lines;
}

}  // namespace shell::win32
