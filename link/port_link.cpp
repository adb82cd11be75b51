#include "link/port_link.h"

#include <algorithm>

namespace shell {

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

}  // namespace

PortLink::PortLink(LineSettings settings, std::unique_ptr<BytePort> port, LinkClock& clock)
    : settings_(std::move(settings)), port_(std::move(port)), clock_(clock) {
    pending_.reserve(kOutputBatch);  // a batch never grows the queue
}

PortLink::~PortLink() = default;

bool PortLink::open() {
    if (abandoned_) return false;
    if (open_ && !lost_) return true;
    if (lost_) {
        // The adapter went away; try it afresh.
        port_->close();
        open_ = false;
    }
    failure_ = port_->open(settings_);
    if (failure_) return false;
    pending_.clear();
    dropReceived();
    open_ = true;
    lost_ = false;
    failedBefore_ = false;
    return true;
}

void PortLink::close() {
    if (usable()) flushOutput();
    pending_.clear();
    dropReceived();
    port_->close();
    open_ = false;
}

void PortLink::abandon() {
    abandoned_ = true;
    lost_ = true;
    pending_.clear();
    dropReceived();
    // A read under way finds the link unusable and returns; the port goes when it has.
    if (reading_ == 0) port_->close();
}

void PortLink::markLost() {
    lost_ = true;
    pending_.clear();
    dropReceived();
    port_->close();
}

bool PortLink::note(const PortOutcome& outcome) {
    switch (outcome.kind) {
    case PortOutcome::Kind::Gone: markLost(); break;
    case PortOutcome::Kind::Failed:
        // Forgiven once, so that a line error that passes costs nothing; a port that only fails is
        // never polled in a loop.
        if (failedBefore_) markLost();
        failedBefore_ = true;
        break;
    case PortOutcome::Kind::Bytes: failedBefore_ = false; break;
    case PortOutcome::Kind::TimedOut:
    case PortOutcome::Kind::OwnersTurn: break;
    }
    return usable();
}

std::size_t PortLink::writeSome(std::span<const std::uint8_t> bytes) {
    // The device ends a write when it took all the bytes, or after the write time-out with those it
    // took; the wait for it is bounded a little later in any case. A write that failed is tried
    // once more (the failure is forgiven once).
    for (int tries = 0; tries < 2 && usable(); ++tries) {
        const PortOutcome outcome = port_->write(bytes, {settings_.writeTimeoutMs, kDeviceSlackMs});
        if (!note(outcome)) return 0;
        if (outcome.kind != PortOutcome::Kind::Failed) return outcome.bytes;
    }
    return 0;
}

bool PortLink::flushOutput() {
    std::size_t done = 0;
    // The 500 ms start again after each write that took some.
    while (usable() && done < pending_.size()) {
        const std::size_t n = writeSome(std::span(pending_).subspan(done));
        if (n == 0) break;
        done += n;
    }
    if (!usable()) return false;  // lost: the queue went with the device
    if (done < pending_.size()) {
        // No progress in time: what did not go out stays queued, in order, for the next try.
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(done));
        return false;
    }
    pending_.clear();
    return true;
}

bool PortLink::sendByte(std::uint8_t b) {
    if (!usable()) return false;
    pending_.push_back(b);
    return pending_.size() < kOutputBatch || flushOutput();
}

bool PortLink::sendText(std::string_view text) {
    return sendBytes({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

bool PortLink::sendBytes(std::span<const std::uint8_t> bytes) {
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

bool PortLink::readByte(std::uint8_t& b) {
    if (!usable()) return false;
    {
        ReadingScope reading(reading_);
        flushOutput();
        const std::int64_t deadline = clock_.nowMs() + settings_.readTimeoutMs;
        // A device whose wait wakes for the owner itself is given the read's whole time.
        const int waitSlice = port_->wakesForOwner() ? settings_.readTimeoutMs : kWaitSliceMs;
        bool lookedOnceMore = false;
        for (;;) {
            if (takeReceived(b)) return true;
            if (!usable()) break;
            std::int64_t left = deadline - clock_.nowMs();
            if (left <= 0) {
                // Time is up; what came while the owner was being kept alive still counts.
                if (lookedOnceMore) break;
                lookedOnceMore = true;
                left = 0;
            }
            // The owner is kept alive between slices of a wait. Once bytes have come the handler has
            // its answer and goes on at once; the owner waits unless the bytes keep coming, in which
            // case it is looked after no less than every two frames.
            int slice = static_cast<int>(std::min<std::int64_t>(left, waitSlice));
            // The owner's own next turn, if it comes first: the wait ends then (a millisecond at
            // least, so that an owner whose turn is due does not make the read spin).
            const std::optional<int> ownerIn = left > 0 ? ownerWake() : std::nullopt;
            const bool forOwner = ownerIn && std::max(*ownerIn, 1) < slice;
            if (forOwner) slice = std::max(*ownerIn, 1);
            const std::int64_t sliceStart = clock_.nowMs();
            const PortOutcome outcome = port_->read(inbox_, {slice, kDeviceSlackMs});
            received_ = 0;
            receivedEnd_ = note(outcome) ? outcome.bytes : 0;
            if (outcome.kind == PortOutcome::Kind::TimedOut && usable()) {
                // A device that ends its wait early with nothing is waited out, so that a read
                // never spins.
                const std::int64_t early = slice - (clock_.nowMs() - sliceStart);
                if (early > 2) clock_.sleepMs(static_cast<int>(early));
            }
            const bool ownersTurn = outcome.kind == PortOutcome::Kind::OwnersTurn ||
                                    (forOwner && outcome.kind == PortOutcome::Kind::TimedOut);
            if (left > 0 && usable())
                keepOwnerAlive(outcome.bytes > 0 ? 2 * kKeepAliveMs : ownersTurn ? 0 : kKeepAliveMs);
        }
    }
    // An owner that let the port go while this read ran.
    if (abandoned_ && reading_ == 0) port_->close();
    return false;
}

bool PortLink::takeReceived(std::uint8_t& b) {
    if (received_ == receivedEnd_) return false;
    b = inbox_[received_++];
    return true;
}

std::optional<int> PortLink::ownerWake() const {
    // Only where the hook can run now: never from inside it.
    if (!wake_ || !waitHook_ || inHook_) return std::nullopt;
    return wake_();
}

void PortLink::keepOwnerAlive(int afterMs) {
    if (!waitHook_ || inHook_) return;
    if (hookEverRan_ && clock_.nowMs() - hookRanMs_ < afterMs) return;
    inHook_ = true;
    waitHook_();
    inHook_ = false;
    hookRanMs_ = clock_.nowMs();
    hookEverRan_ = true;
}

void PortLink::flushInput() {
    if (!usable()) return;
    flushOutput();
    if (usable()) note(port_->discardInput());
    dropReceived();
}

void PortLink::drainIdle() {
    if (!usable() || reading_ > 0) return;
    flushOutput();
    if (usable()) note(port_->drain());
    dropReceived();
}

std::int64_t PortLink::nowMs() const { return clock_.nowMs(); }

}  // namespace shell
