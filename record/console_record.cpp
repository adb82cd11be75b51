/*
 * Writes each log line to standard output and each box to standard error as "kind: text", flushing
 * after every line so it appears at once.
 */
#include "record/console_record.h"

#include <cstdio>

namespace shell {

void recordLogLine(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void recordBox(std::string_view kind, std::string_view text) {
    std::fwrite(kind.data(), 1, kind.size(), stderr);
    std::fputs(": ", stderr);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

}  // namespace shell
