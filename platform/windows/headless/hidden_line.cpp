/*
 * Reads one line from standard input with echo off. On a console, the prompt goes to standard
 * error, echo is switched off for the read, and the saved mode comes back after, with a newline
 * because the typed Enter was not echoed.
 */
#include "platform/windows/headless/hidden_line.h"

#include <windows.h>

#include <cstdio>

namespace shell::win32 {

std::optional<std::string> readHiddenLine(std::string_view prompt, std::size_t longest) {
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (in == nullptr || in == INVALID_HANDLE_VALUE) return std::nullopt;
    DWORD saved = 0;
    const bool console = GetConsoleMode(in, &saved) != 0;
    if (console) {
        std::fwrite(prompt.data(), 1, prompt.size(), stderr);
        std::fflush(stderr);
        SetConsoleMode(in, (saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT);
    }
    // Byte by byte, so that nothing after the line is taken from the input.
    std::string line;
    bool ended = false;
    // At most longest + 1 bytes are kept, so a caller sees an over-long line as longer than
    // longest.
    while (line.size() <= longest) {
        char c = 0;
        DWORD n = 0;
        if (!ReadFile(in, &c, 1, &n, nullptr) || n == 0) break;
        if (c == '\n') {
            ended = true;
            break;
        }
        line += c;
    }
    if (console) {
        SetConsoleMode(in, saved);
        std::fputs("\n", stderr);
    }
    if (ended && !line.empty() && line.back() == '\r') line.pop_back();
    if (!ended && line.empty()) return std::nullopt;
    return line;
}

}  // namespace shell::win32
