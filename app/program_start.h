// The start of both programs, before any window or port: the command line read, what it asks for
// at once done (help, version, the list of ports, what was wrong), and the operator's folder
// entered. Each platform says how it lists ports and where such text goes.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/command_line.h"

namespace shell {

struct StartHost {
    std::string_view portExample;  // "COM5 or \\.\COM12", "/dev/ttyUSB0"
    std::string_view defaultPort;  // "COM1", "/dev/ttyS0"
    // The serial ports of this computer, one line each.
    std::function<std::vector<std::string>()> listPorts;
    // Shows a text the program ends with: on the console, or where the platform shows it.
    std::function<void(const Exit&)> say;
};

inline constexpr std::string_view kNoSerialPorts = "No serial port found.";

// The options to run with, the working folder already the operator's; or the exit status, once
// what the command line asked for was said through the host.
std::variant<Options, int> startFromCommandLine(std::span<const std::string> arguments, std::string_view name,
                                                std::string_view version, Generation generation,
                                                const StartHost& host);

}  // namespace shell
