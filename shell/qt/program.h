// The program entry shared by both programs: the application, the main window with the real serial
// port, the program's handlers, start-up before the window shows, and the event loop until the
// window closes.
#pragma once

#include <functional>
#include <memory>

#include "shell/form_handlers.h"
#include "shell/qt/main_frm.h"

namespace shell::qt {

struct Program {
    const char* name;  // also the title of every message box
    Generation generation;
    const char* caption;
    std::function<std::unique_ptr<shell::FormHandlers>(shell::Window&, shell::SerialLink&)> makeHandlers;
};

int runProgram(int argc, char** argv, const Program& program);

// Whatever a handler sent goes out as soon as the event loop runs: the form's link is pushed on every
// pass of the thread's event loop, for as long as the form lives.
void pushOutputOnEventLoop(TForm1& form);

// Start-up and the event loop of a built window: FormCreate (its boxes come before the window), the
// window shown centred, then events until it closes. Returns when it has closed.
void runForm(TForm1& form);

}  // namespace shell::qt
