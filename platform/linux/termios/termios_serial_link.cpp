#include "platform/linux/termios/termios_serial_link.h"

#include <fcntl.h>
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
#include <memory>

#include "link/open_failure.h"
#include "platform/linux/termios/low_latency.h"
#include "platform/linux/termios/open_reason.h"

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

speed_t speedOf(int baud) {
    switch (baud) {
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    default: return B0;
    }
}

tcflag_t sizeOf(int dataBits) {
    switch (dataBits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
    }
}

// The line as the settings say (speed, data bits, parity, stop bits), no flow control of either
// kind, raw; a read returns at once with what is there.
bool setLine(int fd, const LineSettings& line) {
    termios t{};
    if (::tcgetattr(fd, &t) != 0) return false;
    ::cfmakeraw(&t);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    t.c_cflag |= sizeOf(line.dataBits) | CLOCAL | CREAD;
    if (line.parity != Parity::None) t.c_cflag |= PARENB | (line.parity == Parity::Odd ? PARODD : 0);
    if (line.stopBits == 2) t.c_cflag |= CSTOPB;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    const speed_t speed = speedOf(line.baud);
    if (speed == B0) {
        errno = EINVAL;
        return false;
    }
    if (::cfsetispeed(&t, speed) != 0 || ::cfsetospeed(&t, speed) != 0) return false;
    return ::tcsetattr(fd, TCSANOW, &t) == 0;
}

// What a name that is no terminal device is instead.
std::string whatItIs(const struct stat& st) {
    if (S_ISREG(st.st_mode)) return "a regular file";
    if (S_ISDIR(st.st_mode)) return "a folder";
    if (S_ISFIFO(st.st_mode)) return "a pipe";
    if (S_ISSOCK(st.st_mode)) return "a socket";
    if (S_ISBLK(st.st_mode)) return "a block device";
    return "";
}

// The terminal device as the link's byte port.
class TermiosPort final : public BytePort {
public:
    ~TermiosPort() override { close(); }
    std::optional<OpenFailure> open(const LineSettings& line) override;
    void close() override;
    PortOutcome write(std::span<const std::uint8_t> bytes, PortWait wait) override;
    PortOutcome read(std::span<std::uint8_t> into, PortWait wait) override;
    PortOutcome discardInput() override;
    PortOutcome drain() override;

private:
    // Asks for low-latency mode on the device just opened; says the outcome the first time.
    void askLowLatency(const std::string& path);

    int fd_ = -1;
    int writeTimeoutMs_ = kWriteTimeoutMs;
    LowLatency lowLatency_;
    bool lowLatencySaid_ = false;
};

std::optional<OpenFailure> TermiosPort::open(const LineSettings& line) {
    const std::string& port = line.portName;
    // Two spellings of one device (a symlink, a udev name) are one device: it is opened by its
    // canonical path, and the lock below holds the device itself, whatever name it was opened by.
    char* real = ::realpath(port.c_str(), nullptr);
    if (real == nullptr) return openFailureFor(port, port, errno == ENOTDIR ? ENOENT : errno);
    const std::string path = real;
    std::free(real);
    // Only a character device can be a serial port (a regular file would open, and say nothing).
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return openFailureFor(port, path, errno);
    if (!S_ISCHR(st.st_mode)) return notASerialPort(port, whatItIs(st));

    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // A serial node without a UART behind it (most /dev/ttyS*) refuses the open with EIO.
    if (fd < 0) return openFailureFor(port, path, errno == EIO ? ENXIO : errno);
    // Exclusive: an advisory lock that every program of ours, and any careful one, asks for
    // (it also holds against root), and TIOCEXCL, which makes the terminal refuse further opens.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
        return openFailureFor(port, path, error);
    }
    ::ioctl(fd, TIOCEXCL);
    if (!setLine(fd, line)) {
        const int error = errno;
        ::ioctl(fd, TIOCNXCL);
        ::close(fd);
        return openFailureFor(port, path, error);
    }
    // A pseudo-terminal has no modem lines and refuses this; a port without them still works.
    const int on = (line.dtr ? TIOCM_DTR : 0) | (line.rts ? TIOCM_RTS : 0);
    const int off = (TIOCM_DTR | TIOCM_RTS) & ~on;
    if (on != 0) ::ioctl(fd, TIOCMBIS, &on);
    if (off != 0) ::ioctl(fd, TIOCMBIC, &off);
    ::tcflush(fd, TCIOFLUSH);
    fd_ = fd;
    writeTimeoutMs_ = line.writeTimeoutMs;
    askLowLatency(path);
    return std::nullopt;
}

void TermiosPort::askLowLatency(const std::string& path) {
    lowLatency_ = requestLowLatency(fd_);
    if (lowLatencySaid_) return;
    lowLatencySaid_ = true;
    std::fprintf(stderr, "%s\n", lowLatencyNote(path, lowLatency_).c_str());
    if (const auto ms = adapterLatencyTimerMs("/sys", path))
        std::fprintf(stderr, "port: %s: adapter latency timer %d ms\n", path.c_str(), *ms);
}

void TermiosPort::close() {
    if (fd_ < 0) return;
    restoreLowLatency(fd_, lowLatency_);
    lowLatency_ = {};
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);  // the lock goes with it
    fd_ = -1;
}

PortOutcome TermiosPort::write(std::span<const std::uint8_t> bytes, PortWait wait) {
    for (;;) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n > 0) return PortOutcome::moved(static_cast<std::size_t>(n));
        if (n < 0 && errno == EINTR) continue;
        // A hung-up line refuses writes with an input/output error.
        if (n < 0 && errno != EAGAIN) return PortOutcome::gone();
        // The device's queue is full: wait for room. The wait is the device's time-out itself.
        pollfd p{fd_, POLLOUT, 0};
        int r = 0;
        do r = ::poll(&p, 1, std::min(wait.ms, writeTimeoutMs_));
        while (r < 0 && errno == EINTR);
        if (r > 0 && (p.revents & kHungUp) != 0) return PortOutcome::gone();
        if (r <= 0) return PortOutcome::timedOut();  // no room in time
    }
}

PortOutcome TermiosPort::read(std::span<std::uint8_t> into, PortWait wait) {
    pollfd p{fd_, POLLIN, 0};
    int r = 0;
    do r = ::poll(&p, 1, wait.ms);
    while (r < 0 && errno == EINTR);
    if (r <= 0) return PortOutcome::timedOut();
    // Hung up with nothing left to read, or the device went away.
    if ((p.revents & POLLIN) == 0) return PortOutcome::gone();
    const ssize_t n = ::read(fd_, into.data(), into.size());
    if (n > 0) return PortOutcome::moved(static_cast<std::size_t>(n));
    // A hung-up line reads as its end, or as an input/output error.
    if (n < 0 ? (errno != EAGAIN && errno != EINTR) : (lookAt(fd_) & kHungUp) != 0) return PortOutcome::gone();
    return PortOutcome::timedOut();
}

PortOutcome TermiosPort::discardInput() {
    ::tcflush(fd_, TCIFLUSH);
    return PortOutcome::moved(0);
}

PortOutcome TermiosPort::drain() {
    const short state = lookAt(fd_);
    if ((state & kHungUp) != 0) return PortOutcome::gone();
    // Twenty times a second, mostly with nothing waiting: then no more system calls.
    if ((state & POLLIN) != 0) ::tcflush(fd_, TCIFLUSH);
    return PortOutcome::moved(0);
}

}  // namespace

TermiosSerialLink::TermiosSerialLink(LineSettings settings, LinkClock& clock)
    : PortLink(std::move(settings), std::make_unique<TermiosPort>(), clock) {}

TermiosSerialLink::TermiosSerialLink(std::string portName) : TermiosSerialLink(lineSettingsFor(std::move(portName))) {}

TermiosSerialLink::~TermiosSerialLink() { close(); }

}  // namespace shell::posix
