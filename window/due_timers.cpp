/*
 * Keeps each timer's next due time and period, picks the earliest one due, and advances or removes
 * it once it fires.
 */
#include "window/due_timers.h"

namespace shell {

void DueTimers::start(FormTimer timer, int ms, std::int64_t nowMs) {
    // ProgressHold gets period 0, so take() removes it after one firing; the others repeat every
    // ms.
    entry(timer) = Due{nowMs + ms, timer == FormTimer::ProgressHold ? 0 : ms};
}

std::optional<FormTimer> DueTimers::take(std::int64_t nowMs, std::optional<FormTimer> held) {
    std::optional<FormTimer> first;
    for (const FormTimer timer : {FormTimer::Timer1, FormTimer::IdleDrain, FormTimer::ProgressHold}) {
        const std::optional<Due>& d = entry(timer);
        if (!d || d->atMs > nowMs || timer == held) continue;
        // A strict "<" means that on a tie the timer earlier in the loop's order wins.
        if (!first || d->atMs < entry(*first)->atMs) first = timer;
    }
    if (!first) return std::nullopt;
    std::optional<Due>& d = entry(*first);
    if (d->periodMs == 0) {
        d.reset();
    } else {
        d->atMs += d->periodMs;
        // Due at 100 with period 50 but taken at 230: 150 has passed, so the next is 280, with no
        // catch-up firings.
        if (d->atMs < nowMs) d->atMs = nowMs + d->periodMs;
    }
    return first;
}

std::optional<std::int64_t> DueTimers::nextDueMs(std::optional<FormTimer> held) const {
    std::optional<std::int64_t> next;
    for (const FormTimer timer : {FormTimer::Timer1, FormTimer::IdleDrain, FormTimer::ProgressHold}) {
        const std::optional<Due>& d = entry(timer);
        if (!d || timer == held) continue;
        if (!next || d->atMs < *next) next = d->atMs;
    }
    return next;
}

}  // namespace shell
