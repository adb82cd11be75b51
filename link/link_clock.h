// The clock a link waits by: a steady clock for a real port, the simulator's virtual time for a
// simulated one. Only differences between its readings mean anything.
#pragma once

#include <cstdint>

namespace shell {

class LinkClock {
public:
    virtual ~LinkClock() = default;
    virtual std::int64_t nowMs() const = 0;
    // Lets ms pass without doing anything (a port that ended its wait early with nothing).
    virtual void sleepMs(int ms) = 0;
};

// The real ports' clock (std::chrono::steady_clock), one for the whole program.
LinkClock& steadyLinkClock();

}  // namespace shell
