// The serial port while the window is idle: the idle drain, the reason a port could not be opened
// at start-up, and a port that is not there (an adapter not yet plugged in, or pulled between
// attempts).
//
// - Start-up: once the start-up handler has run (after its could-not-connect box and its lines),
//   a port that could not be opened gets one more log line, the port and why, as the link tells it
//   (link.openFailure()). A port that did not exist is tried again once a second, and taken, with
//   one line, when it comes; a port in use by another program, or refused, is not tried again: a
//   second program must never take a box from the first when that one ends.
// - A port lost while idle is said once in the log; it is then tried again once a second and taken
//   back, with one line, when the adapter is plugged in again.
// - A retry that finds the port there but held by another program stops the retries and says why;
//   so does a refusal that holds for two tries in a row (a device just plugged in may be refused
//   for a moment before the system has given it its group).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/serial_link.h"
#include "protocol/window.h"

namespace shell {

inline constexpr std::string_view kPortLostIdleLine =
    "  Serial port lost (cable or adapter removed): plug it in again, the port is tried once a second.";
inline constexpr std::string_view kPortBackLine = "  Serial port is back.";
inline constexpr std::int64_t kPortRetryMs = 1000;

// The log line that says why the start-up's port could not be opened: the link's reason, and for a
// port that is not there, that it is tried again.
std::string reasonLine(const OpenFailure& failure);

class PortWatch {
public:
    // Called by the event loop every kIdleDrainMs. `handlerRunning` while an event handler is
    // inside its work (a box of it is open, or it lets events run): the port is then drained as
    // usual, but a loss is the handler's to report, and the port is not taken again under it.
    void onIdle(SerialLink& link, Window& window, bool handlerRunning);

    bool lostNoted() const { return noted_; }
    // The port is being tried again once a second (lost, or not there at start-up).
    bool retrying() const { return retrying_; }

private:
    // The start-up's port, once the start-up handler has run.
    void started(SerialLink& link, Window& window);
    // One try of a port that is away; true when it is back.
    bool retry(SerialLink& link, Window& window);

    bool startSeen_ = false;
    bool noted_ = false;     // the loss is said
    bool retrying_ = false;  // tried once a second
    bool refusedOnce_ = false;
    std::int64_t nextTryMs_ = 0;
};

}  // namespace shell
