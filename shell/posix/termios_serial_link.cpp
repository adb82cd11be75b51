#include "shell/posix/termios_serial_link.h"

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

// Keeps the idle drain off while a read runs.
class ReadingScope {
public:
    explicit ReadingScope(int& counter) : counter_(counter) { ++counter_; }
    ~ReadingScope() { --counter_; }
    ReadingScope(const ReadingScope&) = delete;
    ReadingScope& operator=(const ReadingScope&) = delete;

private:
    int& counter_;
};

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

TermiosSerialLink::TermiosSerialLink(std::string device) : device_(std::move(device)) {
    pending_.reserve(kOutputBatch);  // a batch never grows the queue
}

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

void TermiosSerialLink::sayWhyNot(const std::string& path, int error) const {
    // The could-not-connect box says nothing of the cause; standard error does (once, not at each
    // retry of a lost port).
    if (lost_) return;
    const std::string why = error == EACCES ? permissionHint(path)
                            : error == EBUSY ? "cannot open " + path + ": it is in use by another program."
                                             : "cannot open " + path + ": " + std::strerror(error);
    std::fprintf(stderr, "port: %s\n", why.c_str());
}

bool TermiosSerialLink::open() {
    if (abandoned_) return false;
    if (open_ && !lost_) return true;
    if (lost_) {
        // The adapter went away; try it afresh.
        closeDevice();
        open_ = false;
    }
    // Two spellings of one device (a symlink, a udev name) are one device: it is opened by its
    // canonical path, and the lock below holds the device itself, whatever name it was opened by.
    char* real = ::realpath(device_.c_str(), nullptr);
    if (real == nullptr) {
        if (!lost_)
            std::fprintf(stderr, "port: cannot open %s: no such device (DOWNLOADER_COM1 names another one).\n",
                         device_.c_str());
        return false;
    }
    const std::string path = real;
    std::free(real);

    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        sayWhyNot(path, errno);
        return false;
    }
    // Exclusive: an advisory lock that every program of ours, and any careful one, asks for
    // (it also holds against root), and TIOCEXCL, which makes the terminal refuse further opens.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
        sayWhyNot(path, error);
        return false;
    }
    ::ioctl(fd, TIOCEXCL);
    if (!setLine(fd)) {
        const int error = errno;
        ::ioctl(fd, TIOCNXCL);
        ::close(fd);
        sayWhyNot(path, error);
        return false;
    }
    // A pseudo-terminal has no modem lines and refuses this; a port without them still works.
    const int lines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(fd, TIOCMBIS, &lines);
    ::tcflush(fd, TCIOFLUSH);
    fd_ = fd;
    askLowLatency(path);
    dropReceived();
    open_ = true;
    lost_ = false;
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

void TermiosSerialLink::abandon() {
    abandoned_ = true;
    lost_ = true;
    pending_.clear();
    dropReceived();
    // A read under way finds the link unusable and returns; the port itself goes with the link.
    if (reading_ == 0) closeDevice();
}

void TermiosSerialLink::close() {
    pending_.clear();
    dropReceived();
    closeDevice();
    open_ = false;
}

void TermiosSerialLink::markLost() {
    lost_ = true;
    pending_.clear();
    dropReceived();
    // Frees the device for a new open once it is back.
    closeDevice();
}

bool TermiosSerialLink::flushOutput() {
    std::size_t done = 0;
    while (usable() && done < pending_.size()) {
        const ssize_t n = ::write(fd_, pending_.data() + done, pending_.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) {
            // A hung-up line refuses writes with an input/output error.
            markLost();
            return false;
        }
        // The device's queue is full: wait for room, the 500 ms starting again after each progress.
        pollfd p{fd_, POLLOUT, 0};
        int r = 0;
        do r = ::poll(&p, 1, kWriteTimeoutMs);
        while (r < 0 && errno == EINTR);
        if (r > 0 && (p.revents & kHungUp) != 0) {
            markLost();
            return false;
        }
        if (r <= 0) {
            // No progress in time: what did not go out stays queued, in order, for the next try.
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(done));
            return false;
        }
    }
    pending_.clear();
    return usable();
}

bool TermiosSerialLink::sendByte(std::uint8_t b) {
    if (!usable()) return false;
    pending_.push_back(b);
    return pending_.size() < kOutputBatch || flushOutput();
}

bool TermiosSerialLink::sendText(std::string_view text) {
    return sendBytes({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

bool TermiosSerialLink::sendBytes(std::span<const std::uint8_t> bytes) {
    if (!usable()) return false;
    while (!bytes.empty()) {
        const std::size_t take = std::min(bytes.size(), kOutputBatch - std::min(kOutputBatch, pending_.size()));
        pending_.insert(pending_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
        bytes = bytes.subspan(take);
        if (pending_.size() >= kOutputBatch && !flushOutput()) {
            if (!usable()) return false;
            // The device takes nothing: the rest waits in the queue behind what did not go out.
            pending_.insert(pending_.end(), bytes.begin(), bytes.end());
            return false;
        }
    }
    return true;
}

bool TermiosSerialLink::readByte(std::uint8_t& b) {
    if (!usable()) return false;
    ReadingScope reading(reading_);
    flushOutput();
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kReadTimeoutMs);
    bool lookedOnceMore = false;
    for (;;) {
        if (takeReceived(b)) return true;
        if (!usable()) return false;
        std::int64_t left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            // Time is up; what came while the window was being kept alive still counts.
            if (lookedOnceMore) return false;
            lookedOnceMore = true;
            left = 0;
        }
        // The window is kept alive between slices of a wait. Once bytes have come the handler has
        // its answer and goes on at once; the window waits unless the bytes keep coming, in
        // which case it is looked after no less than every two frames.
        if (waitForInput(static_cast<int>(std::min<std::int64_t>(left, kWaitSliceMs)))) {
            readDevice();
            if (left > 0 && usable()) keepWindowAlive(2 * kKeepAliveMs);
        } else if (left > 0 && usable()) {
            keepWindowAlive(kKeepAliveMs);
        }
    }
}

bool TermiosSerialLink::takeReceived(std::uint8_t& b) {
    if (received_ == receivedEnd_) return false;
    b = inbox_[received_++];
    return true;
}

bool TermiosSerialLink::waitForInput(int ms) {
    pollfd p{fd_, POLLIN, 0};
    int n = 0;
    do n = ::poll(&p, 1, ms);
    while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    if ((p.revents & POLLIN) != 0) return true;
    // Hung up with nothing left to read, or the device went away.
    markLost();
    return false;
}

// Called only once every byte taken before has been read.
void TermiosSerialLink::readDevice() {
    const ssize_t n = ::read(fd_, inbox_.data(), inbox_.size());
    if (n > 0) {
        received_ = 0;
        receivedEnd_ = static_cast<std::size_t>(n);
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        // A hung-up line reads as its end, or as an input/output error.
        if (n < 0 || (lookAt(fd_) & kHungUp) != 0) markLost();
    }
}

void TermiosSerialLink::keepWindowAlive(int afterMs) {
    if (!waitHook_ || inHook_) return;
    const Clock::time_point now = Clock::now();
    if (hookEverRan_ && now - hookRan_ < std::chrono::milliseconds(afterMs)) return;
    inHook_ = true;
    waitHook_();
    inHook_ = false;
    hookRan_ = Clock::now();
    hookEverRan_ = true;
}

void TermiosSerialLink::flushInput() {
    if (!usable()) return;
    flushOutput();
    dropReceived();
    if (usable()) ::tcflush(fd_, TCIFLUSH);
}

void TermiosSerialLink::drainIdle() {
    if (!usable() || reading_ > 0) return;
    const short state = lookAt(fd_);
    if ((state & kHungUp) != 0) {
        markLost();
        return;
    }
    dropReceived();
    // Twenty times a second, mostly with nothing waiting: then no more system calls.
    if ((state & POLLIN) != 0) ::tcflush(fd_, TCIFLUSH);
}

std::int64_t TermiosSerialLink::nowMs() const {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace shell::posix
