// The serial line as the box needs it, written once: every backend sets its device from these.
// The port is named by the caller (the command line, else DOWNLOADER_COM1, else the platform's COM1).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "protocol/serial_link.h"

namespace shell {

enum class Parity { None, Odd, Even };

struct LineSettings {
    // The port as the operator names it: "COM5", "\\.\COM12", "/dev/ttyUSB0".
    std::string port;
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

// The port named by the environment variable DOWNLOADER_COM1, or `com1` (the platform's name for
// COM1) where it is unset or empty.
std::string portFromEnvironment(std::string_view com1);

// Today's line on that port.
inline LineSettings lineSettingsFor(std::string port) {
    LineSettings settings;
    settings.port = std::move(port);
    return settings;
}

}  // namespace shell
