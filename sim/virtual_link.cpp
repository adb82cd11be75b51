#include "sim/virtual_link.h"

#include <algorithm>

namespace sim {

bool VirtualLink::open() {
    ++opens_;
    if (!openable_ || unplugged_ || abandoned_ || (box_ != nullptr && box_->hungUp())) return false;
    open_ = true;
    lost_ = false;
    settle();
    input_.clear();
    return true;
}

bool VirtualLink::sendByte(std::uint8_t b) {
    if (!usable()) return false;
    sent_.push_back(b);
    if (box_ != nullptr) box_->receive(b, now_);
    return true;
}

bool VirtualLink::sendText(std::string_view text) {
    if (!usable()) return false;
    for (char c : text) sendByte(static_cast<std::uint8_t>(c));
    return true;
}

void VirtualLink::settle() {
    if (box_ == nullptr) return;
    box_->advance(now_);
    auto& out = box_->outbox();
    while (!out.empty() && out.front().atMs <= now_) {
        input_.push_back(out.front().byte);
        out.pop_front();
    }
}

void VirtualLink::advanceTo(std::int64_t ms) {
    // Step through the box's own moments so that it sees time pass in order.
    while (box_ != nullptr) {
        settle();
        std::optional<std::int64_t> next = box_->nextWakeMs();
        if (!box_->outbox().empty()) {
            const std::int64_t t = box_->outbox().front().atMs;
            next = next ? std::min(*next, t) : t;
        }
        if (!next || *next > ms || *next <= now_) break;
        now_ = *next;
    }
    now_ = std::max(now_, ms);
    settle();
}

bool VirtualLink::readByte(std::uint8_t& b) {
    if (!usable()) return false;
    ++reading_;
    const std::int64_t deadline = now_ + shell::kReadTimeoutMs;
    bool got = false;
    for (;;) {
        settle();
        if (!input_.empty()) {
            b = input_.front();
            input_.pop_front();
            got = true;
            break;
        }
        if (lost()) break;
        std::optional<std::int64_t> next;
        if (box_ != nullptr) {
            next = box_->nextWakeMs();
            if (!box_->outbox().empty()) {
                const std::int64_t t = box_->outbox().front().atMs;
                next = next ? std::min(*next, t) : t;
            }
        }
        if (next && *next > now_ && *next <= deadline) {
            now_ = *next;
            continue;
        }
        now_ = deadline;
        settle();
        if (!input_.empty()) {
            b = input_.front();
            input_.pop_front();
            got = true;
        }
        break;
    }
    --reading_;
    return got;
}

void VirtualLink::flushInput() {
    if (!usable()) return;
    settle();
    discarded_ += input_.size();
    input_.clear();
}

void VirtualLink::drainIdle() {
    if (!usable() || reading_ > 0) return;
    settle();
    discarded_ += input_.size();
    input_.clear();
}

}  // namespace sim
