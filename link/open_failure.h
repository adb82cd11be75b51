// The reasons a port cannot be opened, worded once for every backend: each backend finds the cause
// its own way and builds the value here; the window shows its text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "protocol/serial_link.h"

namespace shell {

// portsHere: the serial ports that do exist, in the platform's names ("none" when empty).
OpenFailure noSuchPort(std::string_view port, const std::vector<std::string>& portsHere);
// what: what the name is instead ("a regular file"); may be empty.
OpenFailure notASerialPort(std::string_view port, std::string_view what);
OpenFailure portInUse(std::string_view port);
// advice: who may open it, or what the user can do; may be empty.
OpenFailure accessRefused(std::string_view port, std::string_view advice);
OpenFailure otherOpenFailure(std::string_view port, std::string_view systemText);

}  // namespace shell
