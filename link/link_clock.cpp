#include "link/link_clock.h"

#include <chrono>

namespace shell {

namespace {

class SteadyLinkClock final : public LinkClock {
public:
    std::int64_t nowMs() const override {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
};

}  // namespace

LinkClock& steadyLinkClock() {
    static SteadyLinkClock clock;
    return clock;
}

}  // namespace shell
