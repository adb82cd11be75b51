#include "sim/virtual_desk.h"

#include <algorithm>

namespace sim {

void VirtualDesk::create() {
    driver_.create();
    handlerEnded();
    nextDrainMs_ = link_.nowMs() + shell::kIdleDrainMs;
}

void VirtualDesk::deliverUserClose() {
    if (closed || userCloseAtMs_ < 0 || link_.nowMs() < userCloseAtMs_) return;
    userCloseAtMs_ = -1;
    closedByUser = true;
    driver_.userClose();
}

void VirtualDesk::typeAt(std::int64_t atMs, std::string_view keys) {
    for (char c : keys) keys_.push_back({atMs, c});
    std::stable_sort(keys_.begin(), keys_.end(),
                     [](const TypedKey& a, const TypedKey& b) { return a.atMs < b.atMs; });
}

void VirtualDesk::deliverDueKeys() {
    while (!closed && !keys_.empty() && keys_.front().atMs <= link_.nowMs()) {
        const char key = keys_.front().key;
        keys_.pop_front();
        driver_.keyTyped(key);
        handlerEnded();
    }
}

void VirtualDesk::tick() {
    ++ticks;
    restarted_ = false;
    driver_.timer1Tick();
    handlerEnded();
    // A timer the handler started afresh counts from then.
    if (const int interval = driver_.timer1Interval(); interval > 0 && !restarted_) {
        // However long the handler ran, at most one tick is owed when the loop runs again.
        nextTickMs_ += interval;
        if (nextTickMs_ < link_.nowMs()) nextTickMs_ = link_.nowMs();
    }
}

void VirtualDesk::runFor(std::int64_t ms) {
    const std::int64_t end = link_.nowMs() + ms;
    while (!closed) {
        deliverUserClose();
        deliverDueKeys();
        if (closed) break;
        const std::int64_t now = link_.nowMs();
        const bool ticking = driver_.timer1Interval() > 0;
        if (ticking && nextTickMs_ <= now) {
            tick();
            continue;
        }
        if (nextDrainMs_ <= now) {
            driver_.idleStep();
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
    while (!closed && link_.nowMs() < end) runFor(std::min<std::int64_t>(1000, end - link_.nowMs()));
    return closed;
}

void VirtualDesk::modal(const char* kind, std::string_view text) {
    // A closed window shows nothing more.
    if (!driver_.showsBoxes()) {
        dialogsAfterClose.push_back({kind, std::string(text)});
        return;
    }
    dialogs.push_back({kind, std::string(text)});
    driver_.boxShown(kind, text);
    if (onDialog) onDialog(dialogs.back());
    // While a box is open the event loop runs: the drain takes waiting bytes, keys get through;
    // ticks do not nest inside a tick. The box keeps the window from being closed.
    driver_.idleStep();
    deliverDueKeys();
}

bool VirtualDesk::askYesNo(std::string_view text) {
    // Once closed, a question gets the answer that stops.
    if (closed) {
        modal("question", text);
        return true;
    }
    modal("question", text);
    return onQuestion(text);
}

void VirtualDesk::windowClosed() {
    closed = true;
    closedAtMs = link_.nowMs();
}

void VirtualDesk::serviceEvents() {
    ++serviced;
    deliverUserClose();
    deliverDueKeys();
    driver_.idleStep();
    if (!driver_.inTick() && !closed && driver_.timer1Interval() > 0 && nextTickMs_ <= link_.nowMs()) tick();
}

}  // namespace sim
