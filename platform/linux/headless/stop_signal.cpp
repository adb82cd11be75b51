#include "platform/linux/headless/stop_signal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

namespace shell::posix {
namespace {

std::atomic<bool> stopAsked{false};
int wakeRead = -1, wakeWrite = -1;
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previous[3];

extern "C" void onStopSignal(int) {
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
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        wakeRead = fds[0];
        wakeWrite = fds[1];
    }
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a read of standard input that waits returns. Once taken, the handler goes.
    action.sa_flags = SA_RESETHAND;
    for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &action, &previous[i]);
}

StopSignal::~StopSignal() {
    for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &previous[i], nullptr);
    if (wakeRead >= 0) close(wakeRead);
    if (wakeWrite >= 0) close(wakeWrite);
    wakeRead = wakeWrite = -1;
}

bool StopSignal::asked() { return stopAsked.load(); }

void StopSignal::sleepFor(std::int64_t ms) {
    if (asked()) return;
    pollfd wake{wakeRead, POLLIN, 0};
    poll(&wake, wakeRead >= 0 ? 1 : 0, static_cast<int>(std::clamp<std::int64_t>(ms, 0, 1000)));
}

}  // namespace shell::posix
