// How a host whose system timer repeats at the delay it was set to (a Windows timer) follows the
// Form's next due time (FormHost::dueAt) while setting it as seldom as it can: each setting is a call
// to the system (under Wine a round trip to its server), and the Form tells its next due time after
// every turn of its timers, twenty times a second for the idle drain alone. The host asks due() what
// to do whenever it is told a due time, and says fired() when the timer's message is taken.
//
// - A timer that fires at the due time, or less than kLateMs after it, is left alone: a periodic
//   timer of the Form at the system timer's period never sets it again. The system's timers come in
//   ticks of up to 16 ms: that much later is what such a timer is anyway.
// - It never fires before the due time: the Form would find nothing due, and tell again.
// - Set again, it fires at the due time, and every that long after. Right after it fired (in the
//   turn it woke, up to kLateMs late), it is set to repeat at the step between the due time it fired
//   for and the next instead: a periodic timer of the Form keeps the system timer's beat from then
//   on, with one setting, whatever the delay it was set to before.
#pragma once

#include <cstdint>
#include <optional>

namespace shell {

class RepeatingTimerPlan {
public:
    static constexpr std::int64_t kLateMs = 16;
    // The shortest delay a system timer takes (Windows' USER_TIMER_MINIMUM).
    static constexpr std::int64_t kShortestMs = 10;

    enum class Step { Leave, Set, Kill };
    struct Decision {
        Step step = Step::Leave;
        std::int64_t delayMs = 0;  // Set: fire after delayMs, and every delayMs after that
    };

    // The Form's next due time is atMs (none: nothing due until told again); nowMs on its clock.
    Decision due(std::optional<std::int64_t> atMs, std::int64_t nowMs);
    // The system timer's message was taken at nowMs.
    void fired(std::int64_t nowMs);
    bool running() const { return running_; }

private:
    bool running_ = false;
    std::int64_t nextMs_ = 0;    // when the timer fires next, by its own beat
    std::int64_t periodMs_ = 0;  // the delay it was set to
    std::int64_t atMs_ = 0;      // the due time it was last told, which its next firing is for
    std::optional<std::int64_t> firedForMs_;  // the due time its last firing was for
};

}  // namespace shell
