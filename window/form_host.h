// What a platform does for the main window: it draws, shows boxes, pumps events and runs timers.
// Everything the window decides (which events reach the handlers, when the progress is painted,
// what goes to the record and the console) is the Form's; a host only carries it out.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "window/progress_display.h"

namespace shell {

enum class BoxKind { Message, Error, Question, Information };
// "message", "error", "question", "information": as the record and the console name them.
std::string_view boxKindName(BoxKind kind);

class FormHost {
public:
    virtual ~FormHost() = default;

    // Adds a line at the end of RxMemo and brings it into view.
    virtual void appendLine(std::string_view line) = 0;
    // Shows a modal box (its event loop runs while it is open) and returns when it is closed: true
    // when a question was answered Yes.
    virtual bool showBox(BoxKind kind, std::string_view text) = 0;
    // Shows the values on the screen now (Label4, ProgressBar1, ProgressBar2), also where the
    // handler does not let the event loop run.
    virtual void paintProgress(const ProgressDisplay::Due& due) = 0;
    // Animate1 plays or rests.
    virtual void playAnimation(bool playing) = 0;
    // Handles every event waiting at this moment (keys, clicks, timers, paints).
    virtual void pumpEvents() = 0;
    // Keeps the window alive while a handler waits on the box: paint requests and the desktop's
    // messages are handled and Animate1 moves on. What else reaches the Form meanwhile (a key, a
    // timer) is held by the Form for the event loop proper.
    virtual void pumpPaintEvents() = 0;
    // While Animate1 plays: its next frame, in milliseconds from now (0: due). A read's wait on the
    // box then ends for it and pumpPaintEvents() runs, so that no timer of the animation's own must
    // wake the wait. Nothing: the host keeps its animation moving by itself.
    virtual std::optional<int> nextFrameInMs() const { return std::nullopt; }
    // The clock the window's timers and the progress display's pace go by, in milliseconds: the
    // steady clock for a real window, virtual time on the virtual desk.
    virtual std::int64_t nowMs() const;
    // The clock the progress display's pace reads (progress_pace.h): nowMs() for a real screen.
    virtual std::int64_t screenMs() const { return nowMs(); }
    // The window next has something to do at atMs on nowMs()'s clock (nothing: nothing until told
    // again). Once that time has come, the host's event loop calls Form::runDue(). The host is
    // told again whenever the time changes, and after every runDue().
    virtual void dueAt(std::optional<std::int64_t> atMs) = 0;
    // The window has closed: hide it, and leave the event loop once control is back in it.
    virtual void closeWindow() = 0;
    // A box a handler asked for once the window was closed: not shown.
    virtual void boxSuppressed(BoxKind kind, std::string_view text) {
        (void)kind;
        (void)text;
    }
};

}  // namespace shell
