#include "shell/qt/qt_serial_link.h"

#include <grp.h>
#include <unistd.h>
#include <poll.h>
#include <sys/stat.h>

#include <QAbstractEventDispatcher>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace shell::qt {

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

// What the device reports at once: bytes waiting (POLLIN), a hang-up (a pty whose other side is
// gone, an unplugged adapter). A device that is not there reads as hung up.
short lookAt(int fd) {
    if (fd < 0) return POLLNVAL;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) < 0) return 0;
    return p.revents;
}

bool hungUp(int fd) { return (lookAt(fd) & (POLLHUP | POLLERR | POLLNVAL)) != 0; }

}  // namespace

std::string QtSerialLink::com1Device() {
    const char* named = std::getenv("DOWNLOADER_COM1");
    return named != nullptr && *named != '\0' ? named : "/dev/ttyS0";
}

QtSerialLink::QtSerialLink(std::string device) : device_(std::move(device)) {
    pending_.reserve(kOutputBatch);  // a batch never grows the queue
    // Errors that come while the event loop runs (no read going on). The port is inside one of its
    // own calls here, so it is closed only once control is back in the event loop.
    QObject::connect(&port_, &QSerialPort::errorOccurred, &context_, [this](QSerialPort::SerialPortError error) {
        const bool gone = error == QSerialPort::ResourceError ||
                          ((error == QSerialPort::ReadError || error == QSerialPort::WriteError) &&
                           hungUp(static_cast<int>(port_.handle())));
        if (!gone || lost_) return;
        lost_ = true;
        pending_.clear();
        // Not a port opened again meanwhile.
        QMetaObject::invokeMethod(
            &context_, [this, opening = opening_] { if (opening == opening_ && port_.isOpen()) port_.close(); },
            Qt::QueuedConnection);
    });
}

QtSerialLink::~QtSerialLink() { close(); }

std::string QtSerialLink::permissionHint(const std::string& device) {
    std::string text = "cannot open " + device + ": permission denied.";
    struct stat st {};
    if (::stat(device.c_str(), &st) != 0) return text;
    const group* owner = ::getgrgid(st.st_gid);
    const std::string name = owner != nullptr ? owner->gr_name : std::to_string(st.st_gid);
    return text + " The user must be in the group '" + name + "' that owns it: sudo adduser $USER " + name +
           ", then log in again.";
}

bool QtSerialLink::open() {
    if (abandoned_) return false;
    if (open_ && !lost_) return true;
    if (lost_) {
        // The adapter went away; try it afresh.
        if (port_.isOpen()) port_.close();
        port_.clearError();
        open_ = false;
    }
    // Qt names its lock file after the path, so two spellings of one device must not get two
    // locks: open it by its canonical path.
    const QString path = QFileInfo(QString::fromStdString(device_)).canonicalFilePath();
    if (path.isEmpty()) {
        if (!lost_)
            std::fprintf(stderr, "port: cannot open %s: no such device (DOWNLOADER_COM1 names another one).\n",
                         device_.c_str());
        return false;
    }
    port_.setPortName(path);
    if (!port_.open(QIODevice::ReadWrite)) {
        // The could-not-connect box says nothing of the cause; standard error does (once, not at
        // each retry of a lost port).
        if (!lost_) {
            const std::string name = path.toStdString();
            const bool denied = ::access(name.c_str(), R_OK | W_OK) != 0 && errno == EACCES;
            const std::string why = denied ? permissionHint(name)
                                    : port_.error() == QSerialPort::PermissionError
                                        ? "cannot open " + name + ": it is in use by another program."
                                        : "cannot open " + name + ": " + port_.errorString().toStdString();
            std::fprintf(stderr, "port: %s\n", why.c_str());
        }
        port_.clearError();
        return false;
    }
    const bool framed = port_.setBaudRate(QSerialPort::Baud115200) && port_.setDataBits(QSerialPort::Data8) &&
                        port_.setParity(QSerialPort::NoParity) && port_.setStopBits(QSerialPort::OneStop) &&
                        port_.setFlowControl(QSerialPort::NoFlowControl);
    if (!framed) {
        port_.close();
        return false;
    }
    // A pseudo-terminal has no modem lines; a port without them still works.
    port_.setDataTerminalReady(true);
    port_.setRequestToSend(true);
    port_.clear(QSerialPort::AllDirections);
    port_.clearError();
    dropReceived();
    open_ = true;
    lost_ = false;
    ++opening_;
    return true;
}

void QtSerialLink::abandon() {
    abandoned_ = true;
    lost_ = true;
    pending_.clear();
    dropReceived();
    // A read under way finds the link unusable and returns; the port itself goes with the link.
    if (reading_ == 0 && port_.isOpen()) port_.close();
}

void QtSerialLink::close() {
    pending_.clear();
    dropReceived();
    if (port_.isOpen()) port_.close();
    open_ = false;
}

void QtSerialLink::markLost() {
    lost_ = true;
    pending_.clear();
    dropReceived();
    // A hung-up device keeps signalling; closing it stops that and frees it for a new open.
    if (port_.isOpen()) port_.close();
}

void QtSerialLink::checkPort() {
    switch (port_.error()) {
    case QSerialPort::NoError:
        break;
    case QSerialPort::ResourceError:
        markLost();
        break;
    case QSerialPort::TimeoutError:
        port_.clearError();
        break;
    default:
        if (port_.isOpen() && hungUp(static_cast<int>(port_.handle()))) markLost();
        else port_.clearError();
        break;
    }
}

// Whatever a handler sent goes out as soon as the event loop runs: the thread's event dispatcher
// signals each of its passes, whether it is about to wait or not. (An event posted per batch would
// cost a wake-up of the loop, a system call, for every block.)
void QtSerialLink::hookEventLoop() {
    QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance();
    if (loop == nullptr) return;  // no event loop yet: the next send looks again
    const auto push = [this] {
        if (!pending_.empty() && usable()) flushOutput();
    };
    QObject::connect(loop, &QAbstractEventDispatcher::aboutToBlock, &context_, push);
    QObject::connect(loop, &QAbstractEventDispatcher::awake, &context_, push);
    loopHooked_ = true;
}

bool QtSerialLink::flushOutput() {
    if (!pending_.empty()) {
        // Straight to the device while Qt holds nothing of ours: one system call for the batch, and
        // Qt's write notifier, which costs the event loop two wake-ups each time, stays off. What
        // the device does not take at once, or refuses, goes through Qt's own buffer.
        std::size_t taken = 0;
        if (port_.bytesToWrite() == 0) {
            const ssize_t n = ::write(static_cast<int>(port_.handle()), pending_.data(), pending_.size());
            if (n > 0) taken = static_cast<std::size_t>(n);
        }
        if (taken < pending_.size())
            port_.write(reinterpret_cast<const char*>(pending_.data() + taken),
                        static_cast<qint64>(pending_.size() - taken));
        pending_.clear();
    }
    // Each wait ends as soon as some bytes went out; the 500 ms start again after each.
    while (usable() && port_.bytesToWrite() > 0) {
        if (!port_.waitForBytesWritten(kWriteTimeoutMs)) {
            checkPort();
            return false;
        }
    }
    return usable();
}

bool QtSerialLink::sendByte(std::uint8_t b) {
    if (!usable()) return false;
    queue(b);
    return pending_.size() < kOutputBatch || flushOutput();
}

bool QtSerialLink::sendText(std::string_view text) {
    return sendBytes({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

bool QtSerialLink::sendBytes(std::span<const std::uint8_t> bytes) {
    if (!usable()) return false;
    if (!loopHooked_) hookEventLoop();
    bool ok = true;
    while (!bytes.empty()) {
        const std::size_t take = std::min(bytes.size(), kOutputBatch - std::min(kOutputBatch, pending_.size()));
        pending_.insert(pending_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
        bytes = bytes.subspan(take);
        if (pending_.size() >= kOutputBatch) ok = flushOutput() && ok;
        if (!usable()) return false;
    }
    return ok;
}

bool QtSerialLink::readByte(std::uint8_t& b) {
    if (!usable()) return false;
    ReadingScope reading(reading_);
    flushOutput();
    const QDeadlineTimer deadline(kReadTimeoutMs, Qt::PreciseTimer);
    bool lookedOnceMore = false;
    for (;;) {
        if (takeReceived(b)) return true;
        if (!usable()) return false;
        qint64 left = deadline.remainingTime();
        if (left <= 0) {
            // Time is up; what came while the window was being kept alive still counts.
            if (lookedOnceMore) return false;
            lookedOnceMore = true;
            left = 0;
        }
        // The window is kept alive between slices of a wait. Once bytes have come the handler has
        // its answer and goes on at once; the window waits unless the bytes keep coming, in
        // which case it is looked after no less than every two frames.
        if (waitForInput(static_cast<int>(std::min<qint64>(left, kWaitSliceMs)))) {
            readDevice();
            if (left > 0 && usable()) keepWindowAlive(2 * kKeepAliveMs);
        } else if (left > 0 && usable()) {
            keepWindowAlive(kKeepAliveMs);
        }
    }
}

// Received bytes wait in two places, the older in front: the link's own buffer (filled by
// readDevice, only when both are empty) and Qt's (filled while the event loop runs).
bool QtSerialLink::takeReceived(std::uint8_t& b) {
    if (received_ < receivedEnd_) {
        b = inbox_[received_++];
        return true;
    }
    char c = 0;
    if (port_.bytesAvailable() > 0 && port_.getChar(&c)) {
        b = static_cast<std::uint8_t>(c);
        return true;
    }
    return false;
}

bool QtSerialLink::waitForInput(int ms) {
    pollfd p{static_cast<int>(port_.handle()), POLLIN, 0};
    int n = 0;
    do n = ::poll(&p, 1, ms);
    while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    if ((p.revents & POLLIN) != 0) return true;
    // Hung up with nothing left to read, or the device went away.
    markLost();
    return false;
}

void QtSerialLink::readDevice() {
    const ssize_t n = ::read(static_cast<int>(port_.handle()), inbox_.data(), inbox_.size());
    if (n > 0) {
        received_ = 0;
        receivedEnd_ = static_cast<std::size_t>(n);
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        // A hung-up line reads as its end, or as an input/output error.
        if (hungUp(static_cast<int>(port_.handle())) || n < 0) markLost();
    }
}

void QtSerialLink::dropReceived() { received_ = receivedEnd_ = 0; }

void QtSerialLink::keepWindowAlive(int afterMs) {
    if (!waitHook_ || inHook_) return;
    if (sinceHook_.isValid() && sinceHook_.elapsed() < afterMs) return;
    inHook_ = true;
    waitHook_();
    inHook_ = false;
    sinceHook_.start();
}

void QtSerialLink::flushInput() {
    if (!usable()) return;
    flushOutput();
    dropReceived();
    if (usable()) port_.clear(QSerialPort::Input);
}

void QtSerialLink::drainIdle() {
    if (!usable() || reading_ > 0) return;
    const short state = lookAt(static_cast<int>(port_.handle()));
    if ((state & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        markLost();
        return;
    }
    dropReceived();
    // Twenty times a second, mostly with nothing waiting: then no more system calls.
    if ((state & POLLIN) != 0 || port_.bytesAvailable() > 0) port_.clear(QSerialPort::Input);
}

std::int64_t QtSerialLink::nowMs() const {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace shell::qt
