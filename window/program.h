// A program of one window: its name, which window it has, and its handlers. The entry of each
// program says what it is; runSession runs it on the platform's Desktop.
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

class Form;
class SessionRecord;

// What a platform gives a program: the real serial port, its main window around the Form, and its
// event loop.
class Desktop {
public:
    virtual ~Desktop() = default;
    // The real serial port, not yet opened (start-up opens it).
    virtual std::unique_ptr<SerialLink> makeLink() = 0;
    // Builds the program's main window, which owns the link; the desktop keeps it.
    virtual Form& makeWindow(const Program& program, std::unique_ptr<SerialLink> link) = 0;
    // The notes the program's handlers give: the record's attempt ledger, which the desktop may
    // listen to (a run without a window writes each end's JSON object).
    virtual UpgradeNotes& notesFor(SessionRecord& record);
    // Shows the window and runs the event loop until it closes.
    virtual void run() = 0;
    // The session is over (also when the window closed before it showed); the record still takes
    // lines.
    virtual void ended() {}
    // The exit status once the session is over: 0 for a window, whatever happened in it.
    virtual int exitStatus() const { return 0; }
};

// One session of a program: the record of the session, the window with its link, the program's
// handlers, start-up before the window shows, and the event loop until the window closes. The same
// on every platform. Returns the exit status.
int runSession(const Program& program, Desktop& desktop);

// The application on this platform around runSession (defined once per platform). Returns the exit
// status.
int runProgram(int argc, char** argv, const Program& program);

}  // namespace shell
