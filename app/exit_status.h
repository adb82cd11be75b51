// The exit statuses of a run without a window, the same on every platform (also in --help and the
// README).
#pragma once

namespace shell::exit_status {

inline constexpr int kSuccess = 0;  // the box was upgraded
inline constexpr int kRefused = 1;  // the box is not one this image is for; nothing was sent
inline constexpr int kUsage = 2;    // the command line, the word, or an operator's file missing or malformed
inline constexpr int kFailed = 3;   // failed after the upload started (the box reported an error or went silent)
inline constexpr int kPort = 4;     // the port could not be opened, or was lost
inline constexpr int kStopped = 5;  // stopped: Ctrl-C, a signal, the console closed
inline constexpr int kNoBox = 6;    // no box within --wait-for-box
inline constexpr int kJsonUnwritten = 9;  // the upgrade ended as its log says, but its JSON could not be written

}  // namespace shell::exit_status
