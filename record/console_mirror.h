// The console mirror of a session: each log line on standard output and each box on
// standard error, one line each (so `downloader | tee upgrade.log` keeps it), in the order shown.
// The window's thread only hands the lines over; a writer of the console's own writes them, so a
// console that stops taking them (a held selection, a pipe nobody reads) never stops the upgrade.
// A stream whose reader went away (`| head -n1`) is written no more, said once on standard error.
// At the end of the program what is still queued is written within kConsoleEndBound; what was not
// is said on standard error where it can be.
#pragma once

#include <chrono>
#include <string_view>

namespace shell {

inline constexpr std::chrono::milliseconds kConsoleEndBound{2000};

// A log line, on standard output.
void printLogLine(std::string_view line);
// A box, on standard error. kind: "message", "error", "question" or "information"; text as shown.
void printBox(std::string_view kind, std::string_view text);
// A line of the program's own on standard error ("record: ..."), in order with the boxes.
void printNote(std::string_view text);
// A line on standard error (a terminal) that is redrawn in place: each call replaces the one
// before; a log line or a box written meanwhile goes above it. Cleared, it leaves nothing behind.
void showProgressLine(std::string_view text);
void clearProgressLine();
// Waits until what was handed over so far is written, at most `bound`. True when it is.
bool consoleWritten(std::chrono::milliseconds bound);
// A last word on standard error from a program that ends: written by a thread of its own and
// waited for at most half a second, so that a blocked standard error cannot hold the end.
void sayAtTheEnd(std::string_view text);

}  // namespace shell
