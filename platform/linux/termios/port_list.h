// The serial ports of this computer, as the kernel shows them in sysfs: each terminal device that
// stands for hardware (a UART that is there, a USB adapter), with its stable name under
// /dev/serial/by-id, its driver, and for an adapter its USB ids, maker, product and serial number,
// where the kernel knows them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace shell::posix {

struct SerialPortInfo {
    std::string device;      // /dev/ttyUSB0
    std::string stableName;  // /dev/serial/by-id/usb-..., or empty
    std::string product;     // "FTDI FT232R USB UART", or empty
    std::string driver;      // "ftdi_sio", "serial8250", or empty
    std::string usbIds;      // "0403:6001" (vendor:product), or empty
    std::string serial;      // the adapter's serial number, or empty
};

// In name order (ttyS2 before ttyS10). The roots are those of a test's own tree.
std::vector<SerialPortInfo> serialPorts(const std::filesystem::path& sysRoot = "/sys",
                                        const std::filesystem::path& devRoot = "/dev");

// One line a port: the device, its stable name and its product, two blanks between, then what
// else is known in brackets: "[ftdi_sio, USB 0403:6001, serial A10K]".
std::vector<std::string> serialPortLines(const std::vector<SerialPortInfo>& ports);

}  // namespace shell::posix
