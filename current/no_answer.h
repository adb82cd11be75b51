// What the downloader says when the box stops answering a read that waits for it.
#pragma once

#include <string_view>

#include "shell/serial_link.h"

namespace current {

inline constexpr std::string_view kNoAnswerLine = "  ERROR: No answer from the Set-Top Box !!";

// The line for a wait that gave up: the port went away, or the box was silent for too long.
inline std::string_view silenceLine(const shell::SerialLink& link) {
    return link.lost() ? shell::lostLine(link) : kNoAnswerLine;
}

}  // namespace current
