#include "platform/linux/headless/stop_signal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>

namespace shell::posix {
namespace {

std::atomic<bool> stopAsked{false};
int wakeRead = -1, wakeWrite = -1;
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void onStopSignal(int) {
    // Only what is safe in a handler: an atomic store and a write to a non-blocking pipe.
    const int saved = errno;
    stopAsked.store(true);
    if (wakeWrite >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = write(wakeWrite, &byte, 1);
    }
    errno = saved;
}

}  // namespace

StopSignal::StopSignal() {
    // Once for the process: the handlers and their pipe stay until it ends, so that a signal
    // while the program winds up (the record, the console's last lines) is a stop already taken,
    // never a kill, and the handler never writes to a descriptor closed and taken for another file.
    static std::once_flag once;
    std::call_once(once, [] {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
            wakeRead = fds[0];
            wakeWrite = fds[1];
        }
        struct sigaction action {};
        action.sa_handler = onStopSignal;
        sigemptyset(&action.sa_mask);
        // No SA_RESTART: a read of standard input that waits returns. No SA_RESETHAND: a second
        // signal during the stop (as timeout and process managers send) must not end the program
        // half-way.
        action.sa_flags = 0;
        for (const int signal : kSignals) {
            struct sigaction current {};
            if (sigaction(signal, nullptr, &current) != 0) continue;
            // Ignored by whoever started the program (nohup, a service manager): it stays so.
            if (current.sa_handler == SIG_IGN) continue;
            sigaction(signal, &action, nullptr);
        }
        // A reader of standard output that goes away is told by the failed write.
        ::signal(SIGPIPE, SIG_IGN);
    });
}

bool StopSignal::asked() { return stopAsked.load(); }

void StopSignal::sleepFor(std::int64_t ms) {
    if (asked()) return;
    pollfd wake{wakeRead, POLLIN, 0};
    poll(&wake, wakeRead >= 0 ? 1 : 0, static_cast<int>(std::clamp<std::int64_t>(ms, 0, 1000)));
}

int StopSignal::wakeFd() const { return wakeRead; }

}  // namespace shell::posix
