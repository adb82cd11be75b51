#include "sim/pty_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <system_error>
#include <vector>

#include "sim/paced_line.h"
#include "sim/usb_adapter.h"

namespace sim {

namespace {

[[noreturn]] void fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

volatile sig_atomic_t stopRequested = 0;

void onStopSignal(int) { stopRequested = 1; }

void catchStopSignals() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no restart: poll returns at once
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

constexpr std::int64_t kNsPerMs = 1'000'000;

std::int64_t steadyNs() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

// How long before a moment of a paced line the runner stops sleeping and watches the clock.
constexpr std::int64_t kWatchNs = 500'000;
// The scheduling priority (nice value) of a box on a paced line, ahead of ordinary work.
constexpr int kPacedNice = -10;

// The box's clock runs in whole milliseconds.
std::int64_t msOf(std::int64_t ns) { return ns / kNsPerMs; }

// One line of traffic. lateNs: on a paced line, how much later than the line would have brought
// them the box's bytes were written (a wake-up of the simulator that came late); negative: not
// shown.
void trace(std::int64_t nowNs, const char* direction, const std::uint8_t* bytes, std::size_t count,
           std::int64_t lateNs = -1) {
    constexpr std::size_t kShown = 16;
    std::fprintf(stderr, "stb-sim: %12.3f ms %s", static_cast<double>(nowNs) / 1e6, direction);
    for (std::size_t i = 0; i < std::min(count, kShown); ++i) std::fprintf(stderr, " %02x", bytes[i]);
    if (count > kShown) std::fprintf(stderr, " ... (%zu bytes)", count);
    if (lateNs >= 0) std::fprintf(stderr, ", %.3f ms late", static_cast<double>(lateNs) / 1e6);
    std::fputc('\n', stderr);
}

// Counts the traffic into a LineTally as it goes.
class TallyKeeper {
public:
    TallyKeeper(LineTally& tally, const std::string& uploadMark) : tally_(tally), mark_(uploadMark) {}

    // The PC's bytes, read at nowNs.
    void heard(const std::uint8_t* bytes, std::size_t count, std::int64_t nowNs) {
        tally_.fromPc += count;
        if (!tally_.uploadStartNs && !mark_.empty() && count >= mark_.size() &&
            std::memcmp(bytes, mark_.data(), mark_.size()) == 0)
            tally_.uploadStartNs = nowNs;
        if (!tally_.uploadStartNs) return;
        sinceMark_ += count;
        tally_.uploadBytes = sinceMark_;
        tally_.uploadEndNs = nowNs;
        tally_.uploadLateNs += answeredLateNs_;
        answeredLateNs_ = 0;
    }

    // The box's bytes put on the line to the PC, lateNs late (negative: not paced); lost of them
    // found nobody to read them.
    void said(std::size_t count, std::size_t lost, std::int64_t lateNs) {
        tally_.toPc += count;
        tally_.lost += lost;
        if (!tally_.uploadStartNs) return;
        sinceMark_ += count;
        if (lateNs >= 0) answeredLateNs_ = lateNs;
    }

private:
    LineTally& tally_;
    const std::string& mark_;
    std::uint64_t sinceMark_ = 0;
    std::int64_t answeredLateNs_ = 0;  // how late the box's latest write since the PC's last read was
};

}  // namespace

PtyPair::PtyPair() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0) fail("posix_openpt");
    if (grantpt(master_) != 0 || unlockpt(master_) != 0) fail("unlockpt");
    char name[128];
    if (ptsname_r(master_, name, sizeof name) != 0) fail("ptsname");
    slavePath_ = name;
    slave_ = ::open(name, O_RDWR | O_NOCTTY);
    if (slave_ < 0) fail("open pty slave");
    termios settings{};
    if (tcgetattr(slave_, &settings) != 0) fail("tcgetattr");
    cfmakeraw(&settings);
    cfsetispeed(&settings, B115200);
    cfsetospeed(&settings, B115200);
    if (tcsetattr(slave_, TCSANOW, &settings) != 0) fail("tcsetattr");
    const int flags = fcntl(master_, F_GETFL);
    fcntl(master_, F_SETFL, flags | O_NONBLOCK);
}

PtyPair::~PtyPair() { hangUp(); }

void PtyPair::hangUp() {
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
    slave_ = master_ = -1;
}

int runBoxOnPty(Box& box, PtyPair& pty, const PtyRunOptions& options, LineTally* tally) {
    catchStopSignals();
    // A paced line is followed to the microsecond: no slack on the wake-ups (and see kWatchNs).
    if (options.baud > 0) ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    // A real box has a processor of its own; this one shares the PC's. The line is paced from the
    // moment the PC's bytes are read off the terminal, so a simulator kept off the processor by a
    // busy machine (a build, other tests) stretches the line: a block that needs 89 ms on it took
    // over 200 ms, the program's reads timed out on a box that was still "receiving", and it sent
    // the block again into a box that had accepted it. Ahead of the machine's other work the
    // simulated box keeps the line's time; where the system does not allow it (not root), the
    // line keeps the plain priority.
    if (options.baud > 0 && ::setpriority(PRIO_PROCESS, 0, kPacedNice) != 0 && options.trace)
        std::fprintf(stderr, "stb-sim: the box's priority could not be raised (%s); a busy machine may slow the line\n",
                     std::strerror(errno));
    const std::int64_t startNs = steadyNs();
    auto now = [&] { return steadyNs() - startNs; };
    std::int64_t lastHeardMs = 0;
    LineTally ownTally;
    LineTally& counted = tally != nullptr ? *tally : ownTally;
    TallyKeeper counter(counted, options.uploadMark);
    std::vector<std::uint8_t> due;
    std::int64_t lastWrittenNs = -kWatchNs;  // when the box's bytes last reached the PC
    PacedLine toBox(options.baud);
    PacedLine toPc(options.baud);
    UsbAdapter adapter(options.adapterLatencyNs, options.adapterEventChar);
    std::FILE* record = nullptr;
    if (!options.recordPath.empty() && (record = std::fopen(options.recordPath.c_str(), "wb")) == nullptr)
        fail(options.recordPath.c_str());
    struct CloseRecord {
        std::FILE*& file;
        ~CloseRecord() {
            if (file != nullptr) std::fclose(file);
        }
    } closeRecord{record};

    // The box's bytes whose moment has come (the box acted at momentNs) go onto the line to the PC.
    auto takeFromBox = [&](std::int64_t momentNs) {
        auto& out = box.outbox();
        while (!out.empty() && out.front().atMs <= msOf(momentNs)) {
            toPc.send(out.front().byte, momentNs);
            out.pop_front();
        }
    };

    while (stopRequested == 0) {
        const std::int64_t tNs = now();
        const std::int64_t t = msOf(tNs);

        // The PC's bytes that the line has carried by now, each at the moment its last bit came.
        std::optional<std::int64_t> advancedMs;
        while (auto a = toBox.takeArrived(tNs)) {
            const std::int64_t atMs = msOf(a->atNs);
            if (advancedMs != atMs) box.advance(atMs);
            advancedMs = atMs;
            box.receive(a->byte, atMs);
            takeFromBox(a->atNs);
        }
        box.advance(t);
        takeFromBox(tNs);

        // The box's bytes that have reached the PC: off the line, through the adapter (which may
        // hold them a while). A full line (nobody reading the port) loses them, as a real line would.
        due.clear();
        std::int64_t dueAtNs = 0;
        while (auto a = toPc.takeArrived(tNs)) adapter.receive(a->byte, a->atNs);
        if (auto at = adapter.takeReleased(tNs, due)) dueAtNs = *at;
        if (!due.empty()) {
            const std::int64_t lateNs = options.baud > 0 ? tNs - dueAtNs : -1;
            if (options.trace) trace(tNs, "box -> PC", due.data(), due.size(), lateNs);
            const ssize_t written = ::write(pty.master(), due.data(), due.size());
            const std::size_t lost = written < 0 ? due.size() : due.size() - static_cast<std::size_t>(written);
            if (lost > 0 && options.trace) std::fprintf(stderr, "stb-sim: %zu bytes lost: nobody reads the line\n", lost);
            counter.said(due.size(), lost, lateNs);
            lastWrittenNs = tNs;
        }
        if (box.hungUp()) {
            std::fprintf(stderr, "stb-sim: the box hung up the line\n");
            pty.hangUp();
            return 0;
        }
        if (options.durationMs >= 0 && t >= options.durationMs) break;
        if (options.exitAfterIdleMs >= 0 && t - lastHeardMs >= options.exitAfterIdleMs) break;

        // Sleep until the next thing to do, a byte from the PC, or a signal; never long, so that a
        // signal that slips in before the wait is seen soon. The PC's bytes on their way are handed
        // to the box once the last of them has come, each with its own moment.
        std::int64_t wake = tNs + 100 * kNsPerMs;
        if (!toPc.empty()) wake = std::min(wake, toPc.nextArrivalNs());
        if (!adapter.empty()) wake = std::min(wake, adapter.nextReleaseNs());
        if (!toBox.empty()) wake = std::min(wake, toBox.lastArrivalNs());
        if (!box.outbox().empty()) wake = std::min(wake, box.outbox().front().atMs * kNsPerMs);
        if (auto boxWake = box.nextWakeMs()) wake = std::min(wake, *boxWake * kNsPerMs);
        if (options.durationMs >= 0) wake = std::min(wake, options.durationMs * kNsPerMs);
        if (options.exitAfterIdleMs >= 0) wake = std::min(wake, (lastHeardMs + options.exitAfterIdleMs) * kNsPerMs);
        // On a paced line a wake-up of the system can come a fraction of a millisecond late, more
        // than a byte takes: the runner sleeps until shortly before the moment and then watches
        // the clock (and the port) for the rest.
        std::int64_t waitNs = std::max<std::int64_t>(0, wake - tNs);
        if (options.baud > 0) waitNs = waitNs > kWatchNs ? waitNs - kWatchNs : 0;
        // The PC's answer to what the box just said is watched for the same way, so that its
        // bytes go onto the line when they were written, not when a wake-up came.
        if (options.baud > 0 && tNs - lastWrittenNs < kWatchNs) waitNs = 0;
        const timespec timeout{static_cast<time_t>(waitNs / 1'000'000'000), static_cast<long>(waitNs % 1'000'000'000)};
        pollfd fd{pty.master(), POLLIN, 0};
        const int ready = ::ppoll(&fd, 1, &timeout, nullptr);
        if (ready < 0) {
            if (errno == EINTR) continue;
            fail("poll");
        }
        if ((fd.revents & POLLIN) != 0) {
            std::uint8_t buffer[4096];
            const ssize_t n = ::read(pty.master(), buffer, sizeof buffer);
            if (n > 0) {
                const std::int64_t readNs = now();
                lastHeardMs = msOf(readNs);
                if (options.trace) trace(readNs, "PC -> box", buffer, static_cast<std::size_t>(n));
                counter.heard(buffer, static_cast<std::size_t>(n), readNs);
                if (record != nullptr) {
                    std::fwrite(buffer, 1, static_cast<std::size_t>(n), record);
                    std::fflush(record);
                }
                for (ssize_t i = 0; i < n; ++i) toBox.send(buffer[i], readNs);
            }
        } else if ((fd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            // Cannot happen while the slave is held here; do not spin if it does.
            ::usleep(10'000);
        }
    }
    if (counted.lost > 0)
        std::fprintf(stderr, "stb-sim: %llu bytes of the box were lost (nobody read the line)\n",
                     static_cast<unsigned long long>(counted.lost));
    return 0;
}

}  // namespace sim
