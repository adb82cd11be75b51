// The Qt backend's program entry (shell::runProgram): the application, the main window with the
// real serial port, the program's handlers, start-up before the window shows, and the event loop
// until the window closes.
#pragma once

#include "window/program.h"
#include "platform/linux/qt/main_frm.h"

namespace shell::qt {

// Start-up and the event loop of a built window: FormCreate (its boxes come before the window), the
// window shown centred, then events until it closes. Returns when it has closed.
void runForm(TForm1& form);

}  // namespace shell::qt
