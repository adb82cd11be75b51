// cpu_time OUT COMMAND [ARG]...: runs the command, waits for it, and writes the processor time it
// used (its threads and the children it waited for) and the time it ran, in seconds, to OUT as one
// line "user system elapsed". Exits with the command's status. SIGTERM and SIGINT are passed on.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

namespace {

volatile pid_t child = -1;

void passOn(int signal) {
    if (child > 0) ::kill(child, signal);
}

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: cpu_time OUT COMMAND [ARG]...\n");
        return 2;
    }
    struct sigaction action {};
    action.sa_handler = passOn;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    const auto started = std::chrono::steady_clock::now();
    child = ::fork();
    if (child < 0) {
        std::perror("cpu_time: fork");
        return 1;
    }
    if (child == 0) {
        ::execvp(argv[2], argv + 2);
        std::perror(argv[2]);
        _exit(127);
    }
    int status = 0;
    rusage used{};
    while (::wait4(child, &status, 0, &used) < 0) {
        if (errno != EINTR) {
            std::perror("cpu_time: wait4");
            return 1;
        }
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    if (std::FILE* out = std::fopen(argv[1], "w")) {
        std::fprintf(out, "%.6f %.6f %.6f\n", seconds(used.ru_utime), seconds(used.ru_stime), elapsed.count());
        std::fclose(out);
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
