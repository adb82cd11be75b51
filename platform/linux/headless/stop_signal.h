// Ctrl-C, SIGTERM and SIGHUP (the terminal closed) ask a run without a window to stop. The handler
// only notes it and wakes the sleep below; the run's loop does the rest. A second signal of the
// kind ends the program at once, as if no handler were there.
#pragma once

#include <cstdint>

namespace shell::posix {

class StopSignal {
public:
    StopSignal();   // installs the handlers
    ~StopSignal();  // puts the previous ones back
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    static bool asked();
    // Sleeps ms at most, less when a stop is asked.
    void sleepFor(std::int64_t ms);
};

}  // namespace shell::posix
