// pty_pair [--box-nice N] COMMAND [ARG]... --master COMMAND [ARG]...: runs the first command with
// its standard input and output on the slave side of a pseudo-terminal set up as stb-sim sets up
// its own (raw, 115200 baud), and the second one behind the master side, where stb-sim's box sits:
// this program passes the bytes between the master and the second command's pipes, as stb-sim does
// for its box (so the second command never sees a terminal and cannot change the first one's
// settings). With --box-nice the box's side (this program and the second command) runs that much
// nicer than the first command, as the benchmark runs stb-sim. Waits for both; exits with 0 when
// both succeeded.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <system_error>

#include "sim/pty_runner.h"

namespace {

// Starts a command with the given standard input and output; every other descriptor of ours is
// closed in it.
pid_t start(char** command, int in, int out, std::initializer_list<int> close) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    for (int fd : {in, out}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    ::dup2(in, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    for (int fd : close)
        if (fd > STDERR_FILENO) ::close(fd);
    ::execvp(command[0], command);
    std::perror(command[0]);
    _exit(127);
}

// Writes all of it, waiting while the other side is full.
bool writeAll(int fd, const char* data, ssize_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<std::size_t>(size));
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN) return false;
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 100);
            continue;
        }
        data += n;
        size -= n;
    }
    return true;
}

bool succeeded(pid_t pid, const char* name) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) break;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "pty_pair: %s failed\n", name);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int first = 1;
    int boxNice = 0;
    if (argc > 2 && std::strcmp(argv[1], "--box-nice") == 0) {
        boxNice = std::atoi(argv[2]);
        first = 3;
    }
    int split = first;
    while (split < argc && std::strcmp(argv[split], "--master") != 0) ++split;
    if (split == first || split >= argc - 1) {
        std::fprintf(stderr, "usage: pty_pair [--box-nice N] COMMAND [ARG]... --master COMMAND [ARG]...\n");
        return 2;
    }
    argv[split] = nullptr;
    ::signal(SIGPIPE, SIG_IGN);
    try {
        sim::PtyPair pty;
        int toBox[2], fromBox[2];
        if (::pipe(toBox) != 0 || ::pipe(fromBox) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
        const std::initializer_list<int> ours = {pty.master(), pty.slave(), toBox[0], toBox[1], fromBox[0], fromBox[1]};
        const pid_t slaveSide = start(argv + first, pty.slave(), pty.slave(), ours);
        if (boxNice > 0) ::setpriority(PRIO_PROCESS, 0, ::getpriority(PRIO_PROCESS, 0) + boxNice);
        const pid_t boxSide = start(argv + split + 1, toBox[0], fromBox[1], ours);
        ::close(toBox[0]);
        ::close(fromBox[1]);

        // Pass the bytes both ways until the box side has ended and said all it had to say.
        char buffer[4096];
        for (;;) {
            pollfd p[2] = {{pty.master(), POLLIN, 0}, {fromBox[0], POLLIN, 0}};
            if (::poll(p, 2, -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (p[0].revents & POLLIN) {
                const ssize_t n = ::read(pty.master(), buffer, sizeof buffer);
                if (n > 0) writeAll(toBox[1], buffer, n);
            }
            if (p[1].revents & (POLLIN | POLLHUP)) {
                const ssize_t n = ::read(fromBox[0], buffer, sizeof buffer);
                if (n <= 0) break;
                writeAll(pty.master(), buffer, n);
            }
        }
        ::close(toBox[1]);
        ::close(fromBox[0]);
        const bool ok = succeeded(boxSide, argv[split + 1]);
        return succeeded(slaveSide, argv[first]) && ok ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pty_pair: %s\n", e.what());
        return 1;
    }
}
