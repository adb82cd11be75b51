#include "sim/virtual_desk.h"

#include <algorithm>

namespace sim {

void VirtualDesk::create() {
    shell::Form::create();
    handlerEnded();
    nextDrainMs_ = link_.nowMs() + shell::kIdleDrainMs;
}

void VirtualDesk::startTimer(shell::FormTimer timer, int ms) {
    if (timer == shell::FormTimer::Timer1) {
        nextTickMs_ = link_.nowMs() + ms;
        restarted_ = true;
    } else if (timer == shell::FormTimer::IdleDrain) {
        nextDrainMs_ = link_.nowMs() + ms;
    }
}

void VirtualDesk::deliverUserClose() {
    if (closed() || userCloseAtMs_ < 0 || link_.nowMs() < userCloseAtMs_) return;
    userCloseAtMs_ = -1;
    userClose();
}

void VirtualDesk::typeAt(std::int64_t atMs, std::string_view keys) {
    for (char c : keys) keys_.push_back({atMs, c});
    std::stable_sort(keys_.begin(), keys_.end(),
                     [](const TypedKey& a, const TypedKey& b) { return a.atMs < b.atMs; });
}

void VirtualDesk::deliverDueKeys() {
    while (!closed() && !keys_.empty() && keys_.front().atMs <= link_.nowMs()) {
        const char key = keys_.front().key;
        keys_.pop_front();
        keyTyped(static_cast<unsigned char>(key));
        handlerEnded();
    }
}

void VirtualDesk::tick() {
    ++ticks;
    restarted_ = false;
    timerFired(shell::FormTimer::Timer1);
    handlerEnded();
    // A timer the handler started afresh counts from then.
    if (const int interval = timer1Interval(); interval > 0 && !restarted_) {
        // However long the handler ran, at most one tick is owed when the loop runs again.
        nextTickMs_ += interval;
        if (nextTickMs_ < link_.nowMs()) nextTickMs_ = link_.nowMs();
    }
}

void VirtualDesk::runFor(std::int64_t ms) {
    const std::int64_t end = link_.nowMs() + ms;
    while (!closed()) {
        deliverUserClose();
        deliverDueKeys();
        if (closed()) break;
        const std::int64_t now = link_.nowMs();
        const bool ticking = timer1Interval() > 0;
        if (ticking && nextTickMs_ <= now) {
            tick();
            continue;
        }
        if (nextDrainMs_ <= now) {
            timerFired(shell::FormTimer::IdleDrain);
            nextDrainMs_ = now + shell::kIdleDrainMs;
            continue;
        }
        std::int64_t next = nextDrainMs_;
        if (ticking) next = std::min(next, nextTickMs_);
        if (!keys_.empty()) next = std::min(next, std::max(keys_.front().atMs, now));
        if (userCloseAtMs_ >= 0) next = std::min(next, std::max(userCloseAtMs_, now));
        if (next > end) {
            link_.advanceTo(end);
            break;
        }
        link_.advanceTo(next);
    }
}

bool VirtualDesk::runUntilClosed(std::int64_t limitMs) {
    const std::int64_t end = link_.nowMs() + limitMs;
    while (!closed() && link_.nowMs() < end) runFor(std::min<std::int64_t>(1000, end - link_.nowMs()));
    return closed();
}

bool VirtualDesk::showBox(shell::BoxKind kind, std::string_view text) {
    dialogs.push_back({std::string(shell::boxKindName(kind)), std::string(text)});
    if (onDialog) onDialog(dialogs.back());
    // While a box is open the event loop runs: the drain takes waiting bytes, keys get through;
    // ticks do not nest inside a tick. The box keeps the window from being closed.
    timerFired(shell::FormTimer::IdleDrain);
    deliverDueKeys();
    if (kind == shell::BoxKind::Question) return onQuestion(text);
    return true;
}

void VirtualDesk::pumpEvents() {
    ++serviced;
    deliverUserClose();
    deliverDueKeys();
    timerFired(shell::FormTimer::IdleDrain);
    if (!inTick() && !closed() && timer1Interval() > 0 && nextTickMs_ <= link_.nowMs()) tick();
}

}  // namespace sim
