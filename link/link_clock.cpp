/*
 * Backs the real ports' LinkClock with std::chrono::steady_clock, one function-local static shared
 * by all callers.
 */
#include "link/link_clock.h"

#include <chrono>
#include <thread>

namespace shell {

namespace {

class SteadyLinkClock final : public LinkClock {
public:
    std::int64_t nowMs() const override {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    void sleepMs(int ms) override {
        // A zero or negative wait returns at once.
        if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
};

}  // namespace

LinkClock& steadyLinkClock() {
    static SteadyLinkClock clock;
    return clock;
}

}  // namespace shell
