// Ctrl-C, SIGTERM and SIGHUP (the terminal closed) ask a program to stop: a run without a window
// as its console's close, a window as the user's close. The handler only notes it and wakes the
// sleep below (and whoever watches wakeFd()); the program's loop does the rest. Further signals
// during the stop are noted again and change nothing: the stop runs to its end.
//
// A stop signal that was set to be ignored when the program started (nohup) stays ignored. SIGPIPE
// is ignored: a reader of standard output that goes away is a console that went away, told by the
// failed write, never the end of the program. All of it holds from the first StopSignal to the end
// of the process: a signal while the program winds up is a stop already taken.
#pragma once

#include <cstdint>

namespace shell::posix {

class StopSignal {
public:
    // Installs the handlers, the first time; they stay until the process ends.
    StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    static bool asked();
    // Sleeps ms at most, less when a stop is asked.
    void sleepFor(std::int64_t ms);
    // Readable once a stop was asked (a byte per signal; read them to wait again). -1 when the
    // pipe could not be made.
    int wakeFd() const;
};

}  // namespace shell::posix
