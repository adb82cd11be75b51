// The serial ports of this computer as Windows knows them: from the system's device list (the COM
// port devices and the Ports class, with the name Device Manager shows), and the ports the
// registry's SERIALCOMM map adds (a driver that registers no device, Wine's ports).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace shell::win32 {

struct SerialPortInfo {
    std::string port;         // "COM5"
    std::string description;  // "USB Serial Port", or empty
};

// In number order (COM2 before COM10), each port once.
std::vector<SerialPortInfo> serialPorts();

// One line a port: "COM5  USB Serial Port".
std::vector<std::string> serialPortLines(const std::vector<SerialPortInfo>& ports);

// A device's name without the port it gives itself: "USB Serial Port (COM5)" -> "USB Serial Port".
std::string withoutPortName(std::string_view friendlyName, std::string_view port);

}  // namespace shell::win32
