// The exit statuses of a run without a window, the same on every platform. The one table of them:
// --help, the README (a test holds it to this table), the JSON object and the history's status
// column take their numbers and words from here. The history gives each attempt its status also
// when the run had a window.
#pragma once

#include <string_view>

#include "protocol/upgrade_notes.h"

namespace shell::exit_status {

inline constexpr int kSuccess = 0;
inline constexpr int kRefused = 1;
inline constexpr int kUsage = 2;
inline constexpr int kFailed = 3;
inline constexpr int kPort = 4;
inline constexpr int kStopped = 5;
inline constexpr int kNoBox = 6;
inline constexpr int kAlreadyNewer = 7;
inline constexpr int kBoxSilent = 8;
inline constexpr int kJsonUnwritten = 9;

struct Row {
    int status;
    std::string_view name;     // the JSON's "status_name"
    std::string_view meaning;  // --help and the README (`--option` in backticks, which --help leaves out)
};

inline constexpr Row kTable[] = {
    {kSuccess, "upgraded", "the box was upgraded"},
    {kRefused, "refused", "refused: this image is not for this box; nothing was sent"},
    {kUsage, "usage", "usage, no word, or an operator's file missing or malformed"},
    {kFailed, "failed", "failed after image blocks were sent: the box may be half-written"},
    {kPort, "port", "the port: it cannot be opened, or was lost"},
    {kStopped, "stopped", "stopped: Ctrl-C, a signal, the console closed"},
    {kNoBox, "no-box", "no box within `--wait-for-box`"},
    {kAlreadyNewer, "already-newer",
     "the box already has this software or newer (the older generation's \"higher\" and \"final\"); nothing was "
     "sent"},
    {kBoxSilent, "box-silent",
     "the box stopped answering before any image block was sent: nothing written, safe to try again"},
    {kJsonUnwritten, "json-unwritten",
     "the upgrade ended as its log says, but the `--json` object could not be written"},
};

// The row of a status (the last row for one that is not in the table).
constexpr const Row& row(int status) {
    for (const Row& r : kTable)
        if (r.status == status) return r;
    return kTable[std::size(kTable) - 1];
}

// The status of an attempt that ended so, having reached that step: a failure before the first image
// block went out wrote nothing.
constexpr int ofAttempt(Outcome outcome, Step step) {
    switch (outcome) {
    case Outcome::Success: return kSuccess;
    case Outcome::Refused: return kRefused;
    case Outcome::AlreadyNewer: return kAlreadyNewer;
    case Outcome::Failed: return step < Step::Upload ? kBoxSilent : kFailed;
    case Outcome::Stopped: return kStopped;
    case Outcome::PortLost: return kPort;
    }
    return kFailed;
}

}  // namespace shell::exit_status
