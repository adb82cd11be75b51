#include "sim/virtual_link.h"

#include <algorithm>

#include "link/open_failure.h"

namespace sim {

// The clock is a member that PortLink is handed before it is built: PortLink only keeps the
// reference until it reads the time.
VirtualLink::VirtualLink(Box* box) : shell::PortLink(shell::lineSettingsFor(kPortName), time_), box_(box) {}

void VirtualLink::setOpenable(bool openable) {
    refusal_ = openable ? std::nullopt : std::optional(shell::OpenFailureKind::Other);
}

void VirtualLink::hangUp() {
    unplugged_ = true;
    markLost();
}

std::optional<shell::OpenFailure> VirtualLink::openDevice() {
    ++opens_;
    const std::string port = portName();
    if (unplugged_) return shell::noSuchPort(port, {});
    if (refusal_) {
        switch (*refusal_) {
        case shell::OpenFailureKind::NoSuchPort: return shell::noSuchPort(port, {});
        case shell::OpenFailureKind::NotASerialPort: return shell::notASerialPort(port, "");
        case shell::OpenFailureKind::InUse: return shell::portInUse(port);
        case shell::OpenFailureKind::AccessRefused: return shell::accessRefused(port, "");
        case shell::OpenFailureKind::Other: return shell::otherOpenFailure(port, "refused by the simulator");
        }
    }
    if (box_ != nullptr && box_->hungUp()) return shell::noSuchPort(port, {});
    // Whatever is pending is discarded.
    settle();
    input_.clear();
    deviceOpen_ = true;
    return std::nullopt;
}

bool VirtualLink::gone() {
    if (unplugged_ || (box_ != nullptr && box_->hungUp())) {
        markLost();
        return true;
    }
    return false;
}

void VirtualLink::settle() {
    if (box_ == nullptr) return;
    box_->advance(time_.nowMs());
    auto& out = box_->outbox();
    while (!out.empty() && out.front().atMs <= time_.nowMs()) {
        input_.push_back(out.front().byte);
        out.pop_front();
    }
}

std::optional<std::int64_t> VirtualLink::nextMoment() const {
    if (box_ == nullptr) return std::nullopt;
    std::optional<std::int64_t> next = box_->nextWakeMs();
    if (!box_->outbox().empty()) {
        const std::int64_t t = box_->outbox().front().atMs;
        next = next ? std::min(*next, t) : t;
    }
    return next;
}

void VirtualLink::advanceTo(std::int64_t ms) {
    pushOutput();
    // Step through the box's own moments so that it sees time pass in order.
    while (box_ != nullptr) {
        settle();
        const std::optional<std::int64_t> next = nextMoment();
        if (!next || *next > ms || *next <= time_.nowMs()) break;
        time_.set(*next);
    }
    time_.set(std::max(time_.nowMs(), ms));
    settle();
}

std::size_t VirtualLink::writeDevice(std::span<const std::uint8_t> bytes) {
    if (gone()) return 0;
    // The box takes every byte at once.
    for (std::uint8_t b : bytes) {
        sent_.push_back(b);
        if (box_ != nullptr) box_->receive(b, time_.nowMs());
    }
    return bytes.size();
}

std::size_t VirtualLink::take(std::span<std::uint8_t> into) {
    const std::size_t n = std::min(into.size(), input_.size());
    std::copy_n(input_.begin(), n, into.begin());
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(n));
    return n;
}

std::size_t VirtualLink::readDevice(std::span<std::uint8_t> into, int ms) {
    // Waits until a byte of the box has arrived or the time is up, stepping through the box's
    // moments; bytes that came before the line went away are still read.
    const std::int64_t until = time_.nowMs() + ms;
    for (;;) {
        settle();
        if (!input_.empty()) return take(into);
        if (gone()) return 0;
        const std::optional<std::int64_t> next = nextMoment();
        if (next && *next > time_.nowMs() && *next <= until) {
            time_.set(*next);
            continue;
        }
        time_.set(until);
        settle();
        return take(into);
    }
}

void VirtualLink::discardDeviceInput() {
    if (gone()) return;
    settle();
    // The bytes the link itself held go with them.
    discarded_ += input_.size() + heldBytes();
    input_.clear();
}

}  // namespace sim
