// The Win32 backend's program entry (shell::runProgram): the common controls, the main window with
// the real serial port, the program's handlers, start-up before the window shows, and the event
// loop until the window closes.
#pragma once

#include "window/program.h"
#include "platform/windows/window/main_frm.h"

namespace shell::win32 {

// Start-up and the event loop of a built window: FormCreate (its boxes come before the window), the
// window shown centred, then events until it closes. Returns when it has closed.
void runForm(TForm1& form);

// Standard output and error of a program of the windowed kind: where it was started with them
// redirected (to a file or a pipe), the C run time writes there; otherwise they go nowhere.
void attachStandardStreams();

}  // namespace shell::win32
