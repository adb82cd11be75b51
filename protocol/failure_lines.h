// The failure lines of a download procedure whose port, window or box let it down in the middle.
#pragma once

#include <string_view>

#include "protocol/serial_link.h"
#include "protocol/upgrade_notes.h"

namespace shell {

// The failure line of a procedure whose port went away under it (a pulled USB adapter).
inline constexpr std::string_view kPortLostLine = "  ERROR: Serial port lost (cable or adapter removed) !!";
// The failure line of a procedure whose window the user closed while it ran.
inline constexpr std::string_view kWindowClosedLine = "  ERROR: Window closed during the upgrade, stopped !!";
// The failure line of a procedure whose box stopped answering a read that waits for it.
inline constexpr std::string_view kNoAnswerLine = "  ERROR: No answer from the Set-Top Box !!";

// The line for a procedure that found its link lost.
inline std::string_view lostLine(const SerialLink& link) {
    return link.abandoned() ? kWindowClosedLine : kPortLostLine;
}

// The end of an attempt whose link was found lost: the window's close, or the port gone.
inline Outcome lostOutcome(const SerialLink& link) { return link.abandoned() ? Outcome::Stopped : Outcome::PortLost; }

// The line for a wait that gave up: the port went away, or the box was silent for too long.
inline std::string_view silenceLine(const SerialLink& link) {
    return link.lost() ? lostLine(link) : kNoAnswerLine;
}

}  // namespace shell
