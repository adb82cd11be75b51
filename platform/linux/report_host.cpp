// downloader-report on Linux: the program's folder from /proc, the browser through xdg-open.
#include "report/report_host.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <system_error>

extern char** environ;

namespace report {

// Reads the /proc/self/exe link, which names the running program's file, and returns its folder;
// an empty path when the link cannot be read.
std::filesystem::path programFolder() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : self.parent_path();
}

// Starts xdg-open, found on PATH and given this process's environment, with the page's absolute
// path, then waits for it to end; only exit status 0 counts as success, and any other end fills
// `why`.
bool openInBrowser(const std::filesystem::path& page, std::string& why) {
    std::string file = std::filesystem::absolute(page).string();
    // Writable arrays because posix_spawnp takes its arguments as char* const[].
    char program[] = "xdg-open";
    char* arguments[] = {program, file.data(), nullptr};
    pid_t pid = 0;
    if (const int error = ::posix_spawnp(&pid, program, nullptr, nullptr, arguments, environ); error != 0) {
        why = std::string("xdg-open cannot be started (") + std::strerror(error) + ")";
        return false;
    }
    int status = 0;
    // A signal can cut the wait short; retrying makes sure the child's status is read.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    // Exit status 127 is taken as xdg-open missing; any other failure, including a death by
    // signal, as no browser found.
    why = WIFEXITED(status) && WEXITSTATUS(status) == 127 ? "xdg-open is not installed"
                                                          : "xdg-open found no browser for it";
    return false;
}

}  // namespace report
