#include "platform/linux/termios/termios_serial_link.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace shell::posix {

namespace {

constexpr short kHungUp = POLLHUP | POLLERR | POLLNVAL;

// What the device reports at once: bytes waiting (POLLIN), a hang-up (a pty whose other side is
// gone, an unplugged adapter). A device that is not there reads as hung up.
short lookAt(int fd) {
    if (fd < 0) return POLLNVAL;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) < 0) return 0;
    return p.revents;
}

// 115200 baud, 8 data bits, no parity, one stop bit, no flow control of either kind, raw; a read
// returns at once with what is there.
bool setLine(int fd) {
    termios t{};
    if (::tcgetattr(fd, &t) != 0) return false;
    ::cfmakeraw(&t);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (::cfsetispeed(&t, B115200) != 0 || ::cfsetospeed(&t, B115200) != 0) return false;
    return ::tcsetattr(fd, TCSANOW, &t) == 0;
}

}  // namespace

std::string TermiosSerialLink::com1Device() {
    const char* named = std::getenv("DOWNLOADER_COM1");
    return named != nullptr && *named != '\0' ? named : "/dev/ttyS0";
}

TermiosSerialLink::TermiosSerialLink(std::string device) : device_(std::move(device)) {}

TermiosSerialLink::~TermiosSerialLink() { close(); }

std::string TermiosSerialLink::permissionHint(const std::string& device) {
    std::string text = "cannot open " + device + ": permission denied.";
    struct stat st {};
    if (::stat(device.c_str(), &st) != 0) return text;
    const group* owner = ::getgrgid(st.st_gid);
    const std::string name = owner != nullptr ? owner->gr_name : std::to_string(st.st_gid);
    return text + " The user must be in the group '" + name + "' that owns it: sudo adduser $USER " + name +
           ", then log in again.";
}

void TermiosSerialLink::sayWhyNot(const std::string& path, int error, bool retry) const {
    // The could-not-connect box says nothing of the cause; standard error does (once, not at each
    // retry of a lost port).
    if (retry) return;
    const std::string why = error == EACCES ? permissionHint(path)
                            : error == EBUSY ? "cannot open " + path + ": it is in use by another program."
                                             : "cannot open " + path + ": " + std::strerror(error);
    std::fprintf(stderr, "port: %s\n", why.c_str());
}

bool TermiosSerialLink::openDevice(bool retry) {
    // Two spellings of one device (a symlink, a udev name) are one device: it is opened by its
    // canonical path, and the lock below holds the device itself, whatever name it was opened by.
    char* real = ::realpath(device_.c_str(), nullptr);
    if (real == nullptr) {
        if (!retry)
            std::fprintf(stderr, "port: cannot open %s: no such device (DOWNLOADER_COM1 names another one).\n",
                         device_.c_str());
        return false;
    }
    const std::string path = real;
    std::free(real);

    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        sayWhyNot(path, errno, retry);
        return false;
    }
    // Exclusive: an advisory lock that every program of ours, and any careful one, asks for
    // (it also holds against root), and TIOCEXCL, which makes the terminal refuse further opens.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
        sayWhyNot(path, error, retry);
        return false;
    }
    ::ioctl(fd, TIOCEXCL);
    if (!setLine(fd)) {
        const int error = errno;
        ::ioctl(fd, TIOCNXCL);
        ::close(fd);
        sayWhyNot(path, error, retry);
        return false;
    }
    // A pseudo-terminal has no modem lines and refuses this; a port without them still works.
    const int lines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(fd, TIOCMBIS, &lines);
    ::tcflush(fd, TCIOFLUSH);
    fd_ = fd;
    askLowLatency(path);
    return true;
}

void TermiosSerialLink::askLowLatency(const std::string& path) {
    lowLatency_ = requestLowLatency(fd_);
    if (lowLatencySaid_) return;
    lowLatencySaid_ = true;
    std::fprintf(stderr, "%s\n", lowLatencyNote(path, lowLatency_).c_str());
    if (const auto ms = adapterLatencyTimerMs("/sys", path))
        std::fprintf(stderr, "port: %s: adapter latency timer %d ms\n", path.c_str(), *ms);
}

void TermiosSerialLink::closeDevice() {
    if (fd_ < 0) return;
    restoreLowLatency(fd_, lowLatency_);
    lowLatency_ = {};
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);  // the lock goes with it
    fd_ = -1;
}

std::size_t TermiosSerialLink::writeDevice(std::span<const std::uint8_t> bytes) {
    for (;;) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n > 0) return static_cast<std::size_t>(n);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) {
            // A hung-up line refuses writes with an input/output error.
            markLost();
            return 0;
        }
        // The device's queue is full: wait for room.
        pollfd p{fd_, POLLOUT, 0};
        int r = 0;
        do r = ::poll(&p, 1, kWriteTimeoutMs);
        while (r < 0 && errno == EINTR);
        if (r > 0 && (p.revents & kHungUp) != 0) {
            markLost();
            return 0;
        }
        if (r <= 0) return 0;  // no room in time
    }
}

std::size_t TermiosSerialLink::readDevice(std::span<std::uint8_t> into, int ms) {
    pollfd p{fd_, POLLIN, 0};
    int r = 0;
    do r = ::poll(&p, 1, ms);
    while (r < 0 && errno == EINTR);
    if (r <= 0) return 0;
    if ((p.revents & POLLIN) == 0) {
        // Hung up with nothing left to read, or the device went away.
        markLost();
        return 0;
    }
    const ssize_t n = ::read(fd_, into.data(), into.size());
    if (n > 0) return static_cast<std::size_t>(n);
    // A hung-up line reads as its end, or as an input/output error.
    if (n < 0 ? (errno != EAGAIN && errno != EINTR) : (lookAt(fd_) & kHungUp) != 0) markLost();
    return 0;
}

void TermiosSerialLink::discardDeviceInput() { ::tcflush(fd_, TCIFLUSH); }

void TermiosSerialLink::drainDevice() {
    const short state = lookAt(fd_);
    if ((state & kHungUp) != 0) {
        markLost();
        return;
    }
    // Twenty times a second, mostly with nothing waiting: then no more system calls.
    if ((state & POLLIN) != 0) ::tcflush(fd_, TCIFLUSH);
}

}  // namespace shell::posix
