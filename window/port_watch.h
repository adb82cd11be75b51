// The serial port while the window is idle: the idle drain, and a port that goes away between
// attempts (a pulled USB adapter). The loss is said once in the log; the port is then tried again
// once a second and taken back, with one line, when the adapter is plugged in again.
#pragma once

#include <cstdint>
#include <string_view>

#include "protocol/serial_link.h"
#include "protocol/window.h"

namespace shell {

inline constexpr std::string_view kPortLostIdleLine =
    "  Serial port lost (cable or adapter removed): plug it in again, the port is tried once a second.";
inline constexpr std::string_view kPortBackLine = "  Serial port is back.";
inline constexpr std::int64_t kPortRetryMs = 1000;

class PortWatch {
public:
    // Called by the event loop every kIdleDrainMs. `handlerRunning` while an event handler is
    // inside its work (a box of it is open, or it lets events run): the port is then drained as
    // usual, but a loss is the handler's to report, and the port is not taken again under it.
    void onIdle(SerialLink& link, Window& window, bool handlerRunning);

    bool lostNoted() const { return noted_; }

private:
    bool noted_ = false;
    std::int64_t nextTryMs_ = 0;
};

}  // namespace shell
