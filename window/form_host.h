// What a platform does for the main window: it draws, shows boxes, pumps events and runs timers.
// Everything the window decides (which events reach the handlers, when the progress is painted,
// what goes to the record and the console) is the Form's; a host only carries it out.
#pragma once

#include <string_view>

#include "window/progress_display.h"

namespace shell {

enum class BoxKind { Message, Error, Question, Information };
// "message", "error", "question", "information": as the record and the console name them.
std::string_view boxKindName(BoxKind kind);

// The window's timers: the poll timer, the serial link's idle drain, and the progress display's
// single-shot hold timer.
enum class FormTimer { Timer1, IdleDrain, ProgressHold };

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
    // messages are handled and Animate1 moves on; keys, clicks, the close button and the timers
    // wait for the event loop proper.
    virtual void pumpPaintEvents() = 0;
    // A timer fires every ms from now on (started afresh), calling Form::timerFired.
    virtual void startTimer(FormTimer timer, int ms) = 0;
    virtual void stopTimer(FormTimer timer) = 0;
    // The window has closed: hide it, and leave the event loop once control is back in it.
    virtual void closeWindow() = 0;
    // A box a handler asked for once the window was closed: not shown.
    virtual void boxSuppressed(BoxKind kind, std::string_view text) {
        (void)kind;
        (void)text;
    }
};

}  // namespace shell
