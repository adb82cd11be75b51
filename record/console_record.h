// The record of a session on the console: each log line on standard output and each box on
// standard error, one line each, written at once (so `downloader | tee upgrade.log` keeps it).
#pragma once

#include <string_view>

namespace shell {

void recordLogLine(std::string_view line);
// kind: "message", "error", "question" or "information"; text as shown.
void recordBox(std::string_view kind, std::string_view text);

}  // namespace shell
