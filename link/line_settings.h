// The serial line as the box needs it, written once: every backend sets its device from these.
// The port is named by the caller: resolvePort below.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "protocol/serial_link.h"

namespace shell {

enum class Parity { None, Odd, Even };

struct LineSettings {
    // The port as the operator names it: "COM5", "\\.\COM12", "/dev/ttyUSB0". Records and texts
    // name it so; a backend that reaches the device by another name keeps that to itself.
    std::string portName;
    int baud = 115200;
    int dataBits = 8;
    Parity parity = Parity::None;
    int stopBits = 1;
    // DTR and RTS on; neither they nor XON/XOFF are used for flow control.
    bool dtr = true;
    bool rts = true;
    // The driver's own receive and send queues, where the platform lets them be set.
    std::size_t inputQueue = 2048;
    std::size_t outputQueue = 2048;
    int readTimeoutMs = kReadTimeoutMs;    // a read gives up after this long without a byte
    int writeTimeoutMs = kWriteTimeoutMs;  // a send gives up after this long without progress
};

// The port to use: the one given (--port); else the one the environment variable DOWNLOADER_COM1
// names; else `com1`, the platform's name for COM1 ("COM1", "/dev/ttyS0").
std::string resolvePort(std::string_view given, std::string_view com1);

// Today's line on that port.
inline LineSettings lineSettingsFor(std::string port) {
    LineSettings settings;
    settings.portName = std::move(port);
    return settings;
}

}  // namespace shell
