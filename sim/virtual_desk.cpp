/*
 * VirtualDesk hosts the Form on the link's virtual clock. runFor loops in a fixed order: it
 * delivers a scheduled user close, then any keys that are due, then the Form's due work. When
 * nothing is left for now, it advances the link to the earliest of the due time, the next key, the
 * close time or the end of the run. Each key delivered and each Timer1 tick sets handlerEndedAtMs.
 * showBox records the box, then runs a drain and the due keys, as a modal loop would.
 */
#include "sim/virtual_desk.h"

#include <algorithm>

namespace sim {

void VirtualDesk::create() {
    shell::Form::create();
    handlerEnded();
}

void VirtualDesk::deliverUserClose() {
    if (closed() || userCloseAtMs_ < 0 || link_.nowMs() < userCloseAtMs_) return;
    userCloseAtMs_ = -1;
    userClose();
}

void VirtualDesk::typeAt(std::int64_t atMs, std::string_view keys) {
    for (char c : keys) keys_.push_back({atMs, c});
    // The sort is stable, so keys typed for the same moment keep the order they were given:
    // typeAt(5, "ab") then typeAt(5, "c") deliver a, b, c.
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

bool VirtualDesk::timerFired(shell::FormTimer timer) {
    const bool delivered = shell::Form::timerFired(timer);
    if (timer == shell::FormTimer::Timer1 && delivered) {
        ++ticks;
        handlerEnded();
    }
    return delivered;
}

void VirtualDesk::runFor(std::int64_t ms) {
    const std::int64_t end = link_.nowMs() + ms;
    while (!closed()) {
        deliverUserClose();
        deliverDueKeys();
        if (closed()) break;
        const std::int64_t now = link_.nowMs();
        const bool due = dueAtMs_ && *dueAtMs_ <= now;
        if (due && runDue()) continue;
        beforeSleep();
        std::int64_t next = end + 1;
        // Work that was due but that runDue did not run is put off by at least 1 ms, so the loop
        // does not wake again at the same moment forever.
        if (dueAtMs_) next = std::min(next, std::max(*dueAtMs_, due ? now + 1 : now));
        if (!keys_.empty()) next = std::min(next, std::max(keys_.front().atMs, now));
        if (userCloseAtMs_ >= 0) next = std::min(next, std::max(userCloseAtMs_, now));
        // Nothing is scheduled before end, so the clock stops exactly at end; for example, now 100
        // and ms 50 leaves the clock at 150.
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
    runDue();
}

}  // namespace sim
