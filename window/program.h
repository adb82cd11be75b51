// A program of one window: its name, which window it has, and its handlers. The entry of each
// program says what it is; the platform's backend runs it (runProgram is defined once per platform).
#pragma once

#include <functional>
#include <memory>

#include "protocol/form_handlers.h"
#include "window/form_layout.h"
#include "protocol/serial_link.h"
#include "protocol/upgrade_notes.h"
#include "protocol/window.h"

namespace shell {

struct Program {
    const char* name;  // also the title of every message box
    Generation generation;
    const char* caption;
    const char* version;  // as the caption gives it
    // The handlers, on the window, the link and the session's record.
    std::function<std::unique_ptr<FormHandlers>(Window&, SerialLink&, UpgradeNotes&)> makeHandlers;
};

// The application, the main window with the real serial port, the program's handlers, start-up
// before the window shows, and the event loop until the window closes. Returns the exit code.
int runProgram(int argc, char** argv, const Program& program);

}  // namespace shell
