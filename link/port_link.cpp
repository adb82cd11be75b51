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

bool PortLink::open() {
    if (abandoned_) return false;
    if (open_ && !lost_) return true;
    if (lost_) {
        // The adapter went away; try it afresh.
        closeDevice();
        open_ = false;
    }
    failure_ = openDevice();
    if (failure_) return false;
    pending_.clear();
    dropReceived();
    open_ = true;
    lost_ = false;
    return true;
}

void PortLink::close() {
    if (usable()) flushOutput();
    pending_.clear();
    dropReceived();
    closeDevice();
    open_ = false;
}

void PortLink::abandon() {
    abandoned_ = true;
    lost_ = true;
    pending_.clear();
    dropReceived();
    // A read under way finds the link unusable and returns; the port goes when it has.
    if (reading_ == 0) closeDevice();
}

void PortLink::markLost() {
    lost_ = true;
    pending_.clear();
    dropReceived();
    closeDevice();
}

bool PortLink::flushOutput() {
    std::size_t done = 0;
    // The 500 ms start again after each write that took some.
    while (usable() && done < pending_.size()) {
        const std::size_t n = writeDevice(std::span(pending_).subspan(done));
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
            ownerDue_ = false;
            const std::size_t n = readDevice(inbox_, static_cast<int>(std::min<std::int64_t>(left, waitSliceMs())));
            received_ = 0;
            receivedEnd_ = usable() ? n : 0;
            if (left > 0 && usable()) keepOwnerAlive(n > 0 ? 2 * kKeepAliveMs : ownerDue_ ? 0 : kKeepAliveMs);
        }
    }
    // An owner that let the port go while this read ran.
    if (abandoned_ && reading_ == 0) closeDevice();
    return false;
}

bool PortLink::takeReceived(std::uint8_t& b) {
    if (received_ == receivedEnd_) return false;
    b = inbox_[received_++];
    return true;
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
    if (usable()) discardDeviceInput();
    dropReceived();
}

void PortLink::drainIdle() {
    if (!usable() || reading_ > 0) return;
    flushOutput();
    if (usable()) drainDevice();
    dropReceived();
}

std::int64_t PortLink::nowMs() const { return clock_.nowMs(); }

}  // namespace shell
