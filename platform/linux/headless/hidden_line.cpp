#include "platform/linux/headless/hidden_line.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace shell::posix {

std::optional<std::string> readHiddenLine(std::string_view prompt, std::size_t longest, int wakeFd) {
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
    // Byte by byte, so that nothing after the line is taken from the input; each read waits with
    // the stop signals' pipe, so that a signal stops the wait whenever it comes.
    std::string line;
    bool ended = false;
    bool stopped = false;
    while (line.size() <= longest) {
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        if (poll(fds, wakeFd >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (wakeFd >= 0 && (fds[1].revents & POLLIN) != 0) {
            stopped = true;
            break;
        }
        char c = 0;
        const ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;  // the end, or an error
        if (c == '\n') {
            ended = true;
            break;
        }
        line += c;
    }
    if (echoOff) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    if (stopped) return std::nullopt;
    if (ended && !line.empty() && line.back() == '\r') line.pop_back();
    if (!ended && line.empty()) return std::nullopt;
    return line;
}

}  // namespace shell::posix
