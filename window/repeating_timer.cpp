#include "window/repeating_timer.h"

#include <algorithm>

namespace shell {

RepeatingTimerPlan::Decision RepeatingTimerPlan::due(std::optional<std::int64_t> atMs, std::int64_t nowMs) {
    if (!atMs) {
        if (!running_) return {};
        running_ = false;
        firedForMs_.reset();
        return {Step::Kill};
    }
    if (running_ && nextMs_ >= *atMs && nextMs_ < *atMs + kLateMs) {
        atMs_ = *atMs;
        return {};
    }
    std::int64_t delay = *atMs - nowMs;
    // In the turn of a firing: the step from the beat it fired for keeps the Form's period.
    if (firedForMs_ && *atMs > *firedForMs_ && nowMs >= *firedForMs_ && nowMs - *firedForMs_ < kLateMs)
        delay = *atMs - *firedForMs_;
    delay = std::clamp<std::int64_t>(delay, kShortestMs, 0x7FFFFFFF);
    running_ = true;
    periodMs_ = delay;
    nextMs_ = nowMs + delay;
    firedForMs_.reset();
    atMs_ = *atMs;
    return {Step::Set, delay};
}

void RepeatingTimerPlan::fired(std::int64_t nowMs) {
    if (!running_) return;
    firedForMs_ = atMs_;
    // Ticks it missed while its message waited are not made up for: one message stands for them.
    do nextMs_ += periodMs_;
    while (nextMs_ <= nowMs);
}

}  // namespace shell
