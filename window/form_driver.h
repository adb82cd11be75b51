// The main window's event rules, the same on every platform: which events reach the program's
// handlers and when, how the window closes, and the serial port while the window is idle. Each
// platform's window is a thin adapter around it: it turns its own events (a typed character, a tick
// of Timer1, the close button, the idle drain's timer) into calls here, and does what the rules ask
// of it through a FormHost.
//
// The rules:
// - Handlers run one at a time from the event loop; a key handler may open a box, during which the
//   loop runs again. The count of handlers in progress is kept.
// - A tick of Timer1 that falls due while the tick handler runs (in a box, or where the handler lets
//   events run) is not delivered: ticks never nest. However long a handler runs, at most one tick is
//   owed when the loop runs again (the platform's timer, or the virtual desk's schedule).
// - Once closed, the window takes no more events and shows no more boxes; a handler still running
//   finishes its own steps.
// - The user closing the window while a handler runs lets the serial port go at once: the handler's
//   next read or send fails and it ends on its failure path with nothing more shown.
// - Keys typed while a handler waits on the box are held by the platform until the handler lets
//   events run (or returns); then they reach the key handler in order.
// - The idle drain empties the port only while no read runs (the link keeps that count), and notes a
//   port lost while idle (PortWatch).
#pragma once

#include "protocol/form_handlers.h"
#include "window/port_watch.h"
#include "protocol/serial_link.h"
#include "record/session_record.h"
#include "protocol/window.h"

namespace shell {

// What a platform's window does when the rules say so.
class FormHost {
public:
    virtual ~FormHost() = default;
    // Timer1 ticks every ms from now on (started afresh).
    virtual void startTimer1(int ms) = 0;
    virtual void stopTimer1() = 0;
    // The window has closed: Timer1 is already stopped; stop the idle drain and the animation, hide
    // the window, and leave the event loop once control is back in it.
    virtual void windowClosed() = 0;
};

class FormDriver {
public:
    FormDriver(Window& window, SerialLink& link, FormHost& host) : window_(window), link_(link), host_(host) {}

    // The handlers must outlive the driver's use of them (until close or destruction).
    void attach(FormHandlers& handlers) { handlers_ = &handlers; }

    // ---- Events, from the platform's event loop ----
    // The window is built: FormCreate.
    void create();
    // A character typed into the log or the window.
    void keyTyped(char key);
    // Timer1 fell due. False when the tick was not delivered (closed, or inside the tick handler).
    bool timer1Tick();
    // The idle drain's timer (every kIdleDrainMs), also while a box is open or a handler lets
    // events run.
    void idleStep();
    // The user closes the window (close button, system menu).
    void userClose();

    // ---- What the procedures ask of the window (through shell::Window) ----
    // Closes the window; the handler that asked finishes its own steps first.
    void close();
    // Timer1's interval: 0 stops it; another value starts it, unless it already runs at that value.
    void setTimer1Interval(int ms);
    int timer1Interval() const { return timer1Interval_; }

    // ---- The record of the session ----
    // What the window shows also goes to the session's record on disk (none by default), and, when
    // mirrored, to the console: log lines on standard output, boxes on standard error.
    void setRecord(SessionRecord* record) { record_ = record; }
    void setConsoleMirror(bool on) { consoleMirror_ = on; }
    // The window appended a line to its log.
    void logged(std::string_view line);
    // The window shows a box; kind: "message", "error", "question" or "information".
    void boxShown(std::string_view kind, std::string_view text);

    // ---- State ----
    bool closed() const { return closed_; }
    // The user closed the window (at any time).
    bool closedByUser() const { return closedByUser_; }
    // The user closed the window while a handler ran, and the port was let go.
    bool closedDuringHandler() const { return closedDuringHandler_; }
    bool handlerRunning() const { return inHandler_ > 0; }
    bool inTick() const { return inTick_; }
    // Whether a box may show now: none once the window is closed.
    bool showsBoxes() const { return !closed_; }
    PortWatch& portWatch() { return portWatch_; }
    const PortWatch& portWatch() const { return portWatch_; }

private:
    template <typename F>
    void run(F&& handler);

    Window& window_;
    SerialLink& link_;
    FormHost& host_;
    FormHandlers* handlers_ = nullptr;
    PortWatch portWatch_;
    SessionRecord* record_ = nullptr;
    bool consoleMirror_ = false;
    int timer1Interval_ = 0;
    int inHandler_ = 0;  // event handlers running (a key handler can open a box)
    bool inTick_ = false;
    bool closed_ = false;
    bool closedByUser_ = false;
    bool closedDuringHandler_ = false;
};

}  // namespace shell
