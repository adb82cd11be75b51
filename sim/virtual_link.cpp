#include "sim/virtual_link.h"

#include <algorithm>
#include <memory>

#include "link/open_failure.h"

namespace sim {

VirtualLink::VirtualLink(Box* box) : VirtualLink(new VirtualPort(box)) {}

// The link owns the port; the port's clock is the one the link waits by.
VirtualLink::VirtualLink(VirtualPort* port)
    : shell::PortLink(shell::lineSettingsFor(kPortName), std::unique_ptr<shell::BytePort>(port), port->clock()),
      port_(*port) {
    port_.link_ = this;
}

void VirtualLink::setOpenable(bool openable) {
    port_.refusal_ = openable ? std::nullopt : std::optional(shell::OpenFailureKind::Other);
}

void VirtualLink::hangUp() {
    port_.unplugged_ = true;
    markLost();
}

void VirtualLink::advanceTo(std::int64_t ms) {
    pushOutput();
    // Step through the box's own moments so that it sees time pass in order.
    VirtualClock& time = port_.clock();
    while (port_.box_ != nullptr) {
        port_.settle();
        const std::optional<std::int64_t> next = port_.nextMoment();
        if (!next || *next > ms || *next <= time.nowMs()) break;
        time.set(*next);
    }
    time.set(std::max(time.nowMs(), ms));
    port_.settle();
}

std::optional<shell::OpenFailure> VirtualPort::open(const shell::LineSettings& line) {
    ++opens_;
    const std::string& port = line.portName;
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
    return std::nullopt;
}

void VirtualPort::settle() {
    if (box_ == nullptr) return;
    box_->advance(time_.nowMs());
    auto& out = box_->outbox();
    while (!out.empty() && out.front().atMs <= time_.nowMs()) {
        input_.push_back(out.front().byte);
        out.pop_front();
    }
}

std::optional<std::int64_t> VirtualPort::nextMoment() const {
    if (box_ == nullptr) return std::nullopt;
    std::optional<std::int64_t> next = box_->nextWakeMs();
    if (!box_->outbox().empty()) {
        const std::int64_t t = box_->outbox().front().atMs;
        next = next ? std::min(*next, t) : t;
    }
    return next;
}

shell::PortOutcome VirtualPort::write(std::span<const std::uint8_t> bytes, shell::PortWait wait) {
    if (gone()) return shell::PortOutcome::gone();
    if (stalled_) {
        time_.set(time_.nowMs() + wait.ms);
        return shell::PortOutcome::timedOut();
    }
    // The box takes every byte at once.
    for (std::uint8_t b : bytes) {
        sent_.push_back(b);
        if (box_ != nullptr) box_->receive(b, time_.nowMs());
    }
    return shell::PortOutcome::moved(bytes.size());
}

std::size_t VirtualPort::take(std::span<std::uint8_t> into) {
    const std::size_t n = std::min(into.size(), input_.size());
    std::copy_n(input_.begin(), n, into.begin());
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(n));
    return n;
}

shell::PortOutcome VirtualPort::read(std::span<std::uint8_t> into, shell::PortWait wait) {
    // Waits until a byte of the box has arrived or the time is up, stepping through the box's
    // moments; bytes that came before the line went away are still read.
    const std::int64_t until = time_.nowMs() + wait.ms;
    const auto taken = [&] {
        const std::size_t n = take(into);
        return n > 0 ? shell::PortOutcome::moved(n) : shell::PortOutcome::timedOut();
    };
    for (;;) {
        settle();
        if (!input_.empty()) return taken();
        if (gone()) return shell::PortOutcome::gone();
        const std::optional<std::int64_t> next = nextMoment();
        if (next && *next > time_.nowMs() && *next <= until) {
            time_.set(*next);
            continue;
        }
        time_.set(until);
        settle();
        return taken();
    }
}

shell::PortOutcome VirtualPort::discardInput() {
    if (gone()) return shell::PortOutcome::gone();
    settle();
    // The bytes the link itself held go with them.
    discarded_ += input_.size() + (link_ != nullptr ? link_->heldBytes() : 0);
    input_.clear();
    return shell::PortOutcome::moved(0);
}

}  // namespace sim
