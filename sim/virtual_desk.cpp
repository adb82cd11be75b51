#include "sim/virtual_desk.h"

#include <algorithm>

namespace sim {

template <typename F>
void VirtualDesk::runHandler(F&& f) {
    if (handlers_ == nullptr) return;
    ++inHandler_;
    shell::runHandler(*this, std::forward<F>(f));
    --inHandler_;
    handlerEndedAtMs = link_.nowMs();
}

void VirtualDesk::create() {
    runHandler([&] { handlers_->FormCreate(); });
    nextDrainMs_ = link_.nowMs() + shell::kIdleDrainMs;
}

void VirtualDesk::deliverUserClose() {
    if (closed || userCloseAtMs_ < 0 || link_.nowMs() < userCloseAtMs_) return;
    userCloseAtMs_ = -1;
    closedByUser = true;
    if (inHandler_ > 0) link_.abandon();
    close();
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
        runHandler([&] { handlers_->RxMemoKeyPress(key); });
    }
}

void VirtualDesk::tick() {
    ++ticks;
    inTick_ = true;
    runHandler([&] { handlers_->Timer1Timer(); });
    inTick_ = false;
    if (interval_ > 0) {
        // However long the handler ran, at most one tick is owed when the loop runs again.
        nextTickMs_ += interval_;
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
        if (interval_ > 0 && nextTickMs_ <= now) {
            tick();
            continue;
        }
        if (nextDrainMs_ <= now) {
            portWatch.onIdle(link_, *this, false);
            nextDrainMs_ = now + shell::kIdleDrainMs;
            continue;
        }
        std::int64_t next = nextDrainMs_;
        if (interval_ > 0) next = std::min(next, nextTickMs_);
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
    if (closed) {
        dialogsAfterClose.push_back({kind, std::string(text)});
        return;
    }
    dialogs.push_back({kind, std::string(text)});
    if (onDialog) onDialog(dialogs.back());
    // While a box is open the event loop runs: the drain takes waiting bytes, keys get through;
    // ticks do not nest inside a tick. The box keeps the window from being closed.
    portWatch.onIdle(link_, *this, inHandler_ > 0);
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

void VirtualDesk::close() {
    if (closed) return;
    closed = true;
    closedAtMs = link_.nowMs();
    interval_ = 0;
}

void VirtualDesk::serviceEvents() {
    ++serviced;
    deliverUserClose();
    deliverDueKeys();
    portWatch.onIdle(link_, *this, inHandler_ > 0);
    if (!inTick_ && !closed && interval_ > 0 && nextTickMs_ <= link_.nowMs()) tick();
}

void VirtualDesk::setTimer1Interval(int ms) {
    if (closed) return;
    interval_ = ms;
    if (ms > 0) nextTickMs_ = link_.nowMs() + ms;
}

}  // namespace sim
