// Ctrl-C, Ctrl-Break and closing the console (or logging off, shutting down) ask a run without a
// window to stop. The handler, on a thread of the system's, only notes it and wakes the sleep
// below; the run's loop does the rest. Where the system ends the process once the handler returns
// (the console closed), the handler waits a little for the run to finish first (its record). A
// second Ctrl-C ends the program at once.
#pragma once

#include <cstdint>

namespace shell::win32 {

class ConsoleControl {
public:
    ConsoleControl();   // installs the handler
    ~ConsoleControl();  // the run is over: a waiting handler returns; the handler goes
    ConsoleControl(const ConsoleControl&) = delete;
    ConsoleControl& operator=(const ConsoleControl&) = delete;

    static bool asked();
    // Sleeps ms at most, less when a stop is asked.
    void sleepFor(std::int64_t ms);
};

// Whether this program was built for the console (downloader-cli.exe), not as a window program.
bool isConsoleProgram();

}  // namespace shell::win32
