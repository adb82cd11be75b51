// The window's timers as due times on the host's clock: Timer1, the idle drain and the progress
// display's hold timer. Every host runs them from this one list: a real window by one timer of its
// own set to the next due time, the console and the virtual desk by sleeping (or letting virtual
// time pass) until then. What is next due is all a host learns.
//
// The schedule, the same for every host:
// - A periodic timer is next due one period after it was due; if that has already passed when it
//   fires (the loop came late), one period after it fired: a late timer does not catch up.
// - However long a handler runs, at most one firing is owed when the loop runs again: the next due
//   time was set before the handler ran, so a long handler leaves it passed, and it fires once.
// - Starting a timer starts it afresh; a single shot (the hold timer) is gone once it fired.
// - When several are due, the earliest fires first (Timer1 before the idle drain on a tie).
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace shell {

// The window's timers: the poll timer, the serial link's idle drain, and the progress display's
// single-shot hold timer.
enum class FormTimer { Timer1, IdleDrain, ProgressHold };

class DueTimers {
public:
    // The timer is due ms after nowMs, then every ms (a periodic one) or once (ProgressHold).
    void start(FormTimer timer, int ms, std::int64_t nowMs);
    void stop(FormTimer timer) { entry(timer).reset(); }
    void stopAll() { due_ = {}; }
    bool running(FormTimer timer) const { return entry(timer).has_value(); }

    // The timer due at nowMs that fires first, taken from the list (a periodic one is given its
    // next due time); nothing when none is due. A timer in `held` is left due for later.
    std::optional<FormTimer> take(std::int64_t nowMs, std::optional<FormTimer> held = std::nullopt);
    // When the next timer is due (one in `held` left out); nothing when none runs.
    std::optional<std::int64_t> nextDueMs(std::optional<FormTimer> held = std::nullopt) const;

private:
    struct Due {
        std::int64_t atMs = 0;
        int periodMs = 0;  // 0: a single shot
    };
    std::optional<Due>& entry(FormTimer timer) { return due_[static_cast<std::size_t>(timer)]; }
    const std::optional<Due>& entry(FormTimer timer) const { return due_[static_cast<std::size_t>(timer)]; }

    std::array<std::optional<Due>, 3> due_;  // by FormTimer
};

}  // namespace shell
