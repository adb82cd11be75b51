#include "platform/linux/headless/hidden_line.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>

namespace shell::posix {

std::optional<std::string> readHiddenLine(std::string_view prompt) {
    const bool terminal = isatty(STDIN_FILENO) == 1;
    termios saved{};
    const bool echoOff = terminal && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        std::fwrite(prompt.data(), 1, prompt.size(), stderr);
        std::fflush(stderr);
    }
    if (echoOff) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    // Byte by byte, so that nothing after the line is taken from the input.
    std::string line;
    bool ended = false;
    for (;;) {
        char c = 0;
        const ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n <= 0) break;  // the end, an error, or a signal
        if (c == '\n') {
            ended = true;
            break;
        }
        line += c;
    }
    if (echoOff) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!ended && line.empty()) return std::nullopt;
    return line;
}

}  // namespace shell::posix
