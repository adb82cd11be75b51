/*
 * Plays the box's end of a pseudo-terminal: the box writes to and reads from the master side,
 * while the slave side is the port the link under test opens. sends counts on waitingAtPort to
 * know its bytes reached the slave's queue; receive and receiveRest poll the master and stop on a
 * deadline or a silence.
 */
#include "pty_box.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace pty_test {

void PtyBox::sends(const std::string& bytes) {
    const int before = waitingAtPort();
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(pty.master(), bytes.data() + done, bytes.size() - done);
        if (n > 0) done += static_cast<std::size_t>(n);
        else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Waits at most about 2000 × 1 ms for the queue to grow by the bytes written; a link already
    // reading them may keep it short.
    for (int i = 0; i < 2000 && waitingAtPort() < before + static_cast<int>(bytes.size()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

int PtyBox::waitingAtPort() const {
    int n = 0;
    ::ioctl(pty.slave(), FIONREAD, &n);
    return n;
}

std::string PtyBox::receive(std::size_t n, int limitMs) {
    std::string got;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (got.size() < n && std::chrono::steady_clock::now() < until) {
        pollfd fd{pty.master(), POLLIN, 0};
        if (::poll(&fd, 1, 10) > 0 && (fd.revents & POLLIN) != 0) {
            char buffer[4096];
            // Asks for no more than is still wanted, so at most n bytes come back.
            const ssize_t r = ::read(pty.master(), buffer, std::min(sizeof buffer, n - got.size()));
            if (r > 0) got.append(buffer, static_cast<std::size_t>(r));
        }
    }
    return got;
}

std::string PtyBox::receiveRest(int settleMs) {
    std::string got;
    for (;;) {
        pollfd fd{pty.master(), POLLIN, 0};
        // A silence of settleMs ends the read and returns what came.
        if (::poll(&fd, 1, settleMs) <= 0 || (fd.revents & POLLIN) == 0) return got;
        char buffer[4096];
        const ssize_t r = ::read(pty.master(), buffer, sizeof buffer);
        if (r <= 0) return got;
        got.append(buffer, static_cast<std::size_t>(r));
    }
}

}  // namespace pty_test
