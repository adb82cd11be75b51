// The main window without a window: the Form's policy for a headless run, which nobody watches.
// Log lines go to standard output and boxes to standard error (the console mirror), boxes are
// answered at once, and the headless host's own event loop sleeps until the Form's next due time, on the
// link's clock. Nothing is painted.
//
// The run ends, besides the ways a window closes:
// - when a stop is asked (Ctrl-C, a signal, the console closed): as the user's close of a window;
// - after an error box (an operator's file missing or malformed), once its handler has returned;
// - when the port cannot be opened at the start, or is lost while idle, unless a wait for the box
//   was given: the port then has until its end to come (back);
// - when the wait for the box is over and no attempt has begun.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "window/form.h"

namespace shell {

// How the headless event loop sleeps until its next due time, and learns that a stop was asked:
// the platform's (signals, the console's control events) or a test's (virtual time).
class HeadlessWaits {
public:
    virtual ~HeadlessWaits() = default;
    // True once a stop was asked (Ctrl-C, SIGTERM, the console closed).
    virtual bool stopAsked() = 0;
    // Sleeps ms at most, less when a stop is asked meanwhile.
    virtual void sleepFor(std::int64_t ms) = 0;
};

// How the headless run answers the one question the procedures ask (the download address mismatch):
// Yes stops, as a technician at the window would be asked.
enum class QuestionAnswer { Yes, No };

struct HeadlessSettings {
    std::optional<std::int64_t> waitForBoxMs;  // none: for ever
    QuestionAnswer question = QuestionAnswer::Yes;
    // Log lines on standard output (off when standard output carries the JSON lines).
    bool logOnStandardOutput = true;
};

class HeadlessForm : private FormHost, public Form {
public:
    // Why the headless run ended, when no attempt said it.
    enum class End {
        Running,
        Closed,       // the procedures closed the window
        Stopped,      // a stop was asked
        ErrorBox,     // an error box showed outside an attempt
        PortMissing,  // the port was not there at the start, or went away while idle
        NoBox,        // the wait for a box is over
    };

    HeadlessForm(std::unique_ptr<SerialLink> link, HeadlessWaits& waits, HeadlessSettings settings);
    // A link the caller keeps (a simulated one).
    HeadlessForm(SerialLink& link, HeadlessWaits& waits, HeadlessSettings settings);

    // Types keys as the window's keys would reach the handlers.
    void type(std::string_view keys);
    // Runs the event loop until the window closes or the run ends (or, given, until `until` holds
    // when the loop looks).
    void run(const std::function<bool()>& until = {});
    End end() const;
    // The error box of start-up no longer ends the run: the word chose a mode in which what it
    // refused can be sent.
    void startupRefusalLifted() { errorBoxShown_ = false; }
    // An attempt has begun (the caller's notes say so); the wait for a box is then over.
    void attemptBegan() { attemptBegan_ = true; }
    // Called with each line the log shows, and each box shown.
    std::function<void(std::string_view)> onLine;
    std::function<void(BoxKind, std::string_view)> onBox;
    // The text of the last error box shown.
    const std::string& errorText() const { return errorText_; }
    // The wait for a box, as given (none: for ever).
    std::optional<std::int64_t> waitForBoxMs() const { return settings_.waitForBoxMs; }

private:
    // FormHost
    void appendLine(std::string_view line) override {
        if (onLine) onLine(line);
    }
    bool showBox(BoxKind kind, std::string_view text) override;
    void paintProgress(const ProgressDisplay::Due&) override {}
    void playAnimation(bool) override {}
    void pumpEvents() override;
    void pumpPaintEvents() override { takeStop(); }
    std::int64_t nowMs() const override { return link().nowMs(); }
    void dueAt(std::optional<std::int64_t> atMs) override { dueAtMs_ = atMs; }
    void closeWindow() override {}

    // A stop asked is the user's close; true when one was taken.
    bool takeStop();
    // The run ends here, for this reason (the first reason holds).
    void finish(End why);
    // Ends the run when it must: an error box shown, the port away, the wait over.
    void checkEnd();
    // When the loop next has something to do: the Form's next due time, the end of the wait for
    // the box.
    std::int64_t nextWakeMs() const;

    HeadlessWaits& waits_;
    HeadlessSettings settings_;
    std::optional<std::int64_t> dueAtMs_;
    std::int64_t startMs_ = 0;
    bool errorBoxShown_ = false;
    std::string errorText_;
    bool attemptBegan_ = false;
    End end_ = End::Running;
};

}  // namespace shell
