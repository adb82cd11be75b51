#include "platform/linux/termios/port_list.h"

#include <algorithm>
#include <fstream>
#include <system_error>
#include <tuple>

namespace shell::posix {

namespace fs = std::filesystem;

namespace {

// The first line of a sysfs attribute, without its line end; empty when there is none.
std::string attribute(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ' || line.back() == '\r')) line.pop_back();
    return line;
}

// The USB device a port belongs to: the first folder above it with a vendor id (none for a port
// that is not on USB).
fs::path usbDeviceOf(const fs::path& sysRoot, const fs::path& device) {
    std::error_code error;
    const fs::path root = fs::canonical(sysRoot, error);
    fs::path at = fs::canonical(device, error);
    if (error) return {};
    for (; at.has_relative_path() && at != root; at = at.parent_path())
        if (fs::exists(at / "idVendor", error)) return at;
    return {};
}

// Its maker and product as it names them, its ids and its serial number.
void describeUsb(const fs::path& usb, SerialPortInfo& port) {
    const std::string maker = attribute(usb / "manufacturer");
    const std::string product = attribute(usb / "product");
    if (maker.empty() || product.empty() || product.starts_with(maker))
        port.product = product.empty() ? maker : product;
    else
        port.product = maker + " " + product;
    const std::string vendorId = attribute(usb / "idVendor");
    const std::string productId = attribute(usb / "idProduct");
    if (!vendorId.empty() && !productId.empty()) port.usbIds = vendorId + ":" + productId;
    port.serial = attribute(usb / "serial");
}

// Name order: the letters, then the number as a number (ttyS2 before ttyS10).
auto nameOrder(const std::string& device) {
    const auto digits = device.find_last_not_of("0123456789") + 1;
    const std::string number = device.substr(digits);
    return std::make_tuple(device.substr(0, digits), number.size(), number);
}

}  // namespace

std::vector<SerialPortInfo> serialPorts(const fs::path& sysRoot, const fs::path& devRoot) {
    std::vector<SerialPortInfo> ports;
    std::error_code error;
    // Stable names: the links under /dev/serial/by-id, by the device they lead to.
    std::vector<std::pair<std::string, std::string>> stable;
    const fs::path byId = devRoot / "serial" / "by-id";
    for (const auto& link : fs::directory_iterator(byId, error)) {
        const fs::path target = fs::read_symlink(link.path(), error);
        if (!error) stable.emplace_back(target.filename().string(), link.path().string());
    }
    std::sort(stable.begin(), stable.end());

    for (const auto& entry : fs::directory_iterator(sysRoot / "class" / "tty", error)) {
        const fs::path tty = entry.path();
        const std::string name = tty.filename().string();
        // Hardware has a device; consoles, virtual terminals and pseudo-terminals have none.
        if (!fs::exists(tty / "device", error)) continue;
        // A UART slot the kernel keeps whether or not a UART is there: its type is 0 when none is.
        if (fs::exists(tty / "type", error) && attribute(tty / "type") == "0") continue;
        const fs::path node = devRoot / name;
        if (!fs::exists(node, error)) continue;
        SerialPortInfo port;
        port.device = node.string();
        if (const fs::path usb = usbDeviceOf(sysRoot, tty / "device"); !usb.empty()) describeUsb(usb, port);
        port.driver = fs::read_symlink(tty / "device" / "driver", error).filename().string();
        for (const auto& [device, link] : stable)
            if (device == name) {
                port.stableName = link;
                break;
            }
        ports.push_back(std::move(port));
    }
    std::sort(ports.begin(), ports.end(), [](const SerialPortInfo& a, const SerialPortInfo& b) {
        return nameOrder(fs::path(a.device).filename().string()) < nameOrder(fs::path(b.device).filename().string());
    });
    return ports;
}

std::vector<std::string> serialPortLines(const std::vector<SerialPortInfo>& ports) {
    std::vector<std::string> lines;
    for (const SerialPortInfo& port : ports) {
        std::string line = port.device;
        for (const std::string* more : {&port.stableName, &port.product})
            if (!more->empty()) line += "  " + *more;
        std::string known = port.driver;
        if (!port.usbIds.empty()) known += (known.empty() ? "USB " : ", USB ") + port.usbIds;
        if (!port.serial.empty()) known += (known.empty() ? "serial " : ", serial ") + port.serial;
        if (!known.empty()) line += "  [" + known + "]";
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace shell::posix
