// The main window and its event loop, simulated on the virtual clock of a VirtualLink: the window's
// timers (the Form's due times) and typed keys are delivered at their virtual times, and everything
// the procedures show is recorded. The window's policy is the Form's, as in the real windows; this is its host.
// Tests, benchmarks and fuzzers run the real handlers on it.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "window/form.h"
#include "sim/virtual_link.h"

namespace sim {

struct Dialog {
    std::string kind;  // "message", "error", "question" or "information"
    std::string text;
    bool operator==(const Dialog&) const = default;
};

class VirtualDesk : private shell::FormHost, public shell::Form {
public:
    // Nothing is mirrored to the console: a test reads what the desk kept.
    explicit VirtualDesk(VirtualLink& link) : shell::Form(link, *this), link_(link) {
        setConsoleMirror(false);
    }

    // Builds the window: runs FormCreate.
    void create();
    // Keys typed at the current moment, or at a later virtual time. They reach RxMemoKeyPress when
    // the event loop runs at or after that time.
    void type(std::string_view keys) { typeAt(link_.nowMs(), keys); }
    void typeAt(std::int64_t atMs, std::string_view keys);

    // Runs the event loop for ms of virtual time, or until the window is closed.
    void runFor(std::int64_t ms);
    // Runs until the window is closed; false when limitMs passed first.
    bool runUntilClosed(std::int64_t limitMs);

    // Answers each Yes/No question; the default answers No.
    std::function<bool(std::string_view)> onQuestion = [](std::string_view) { return false; };
    // Called whenever a box is shown (to act while it is open).
    std::function<void(const Dialog&)> onDialog;
    // Called after each line appended to the log.
    std::function<void(const std::string&)> onLog;

    // The user closes the window at this virtual time (close button). It takes effect when the
    // event loop runs at or after it, not while a modal box is open. While a handler runs, the
    // link is abandoned, as the real window does.
    void userClosesAt(std::int64_t atMs) { userCloseAtMs_ = atMs; }

    // What the window showed.
    std::vector<std::string> log;
    std::vector<Dialog> dialogs;
    std::vector<int> downloadProgress, flashProgress;  // every position painted, in order
    std::vector<std::string> byteCounts;                // every text painted, in order
    bool animating = false;
    std::int64_t closedAtMs = -1;
    std::int64_t handlerEndedAtMs = -1;  // when the last handler returned
    std::vector<Dialog> dialogsAfterClose;  // boxes a handler asked for once closed: not shown
    int serviced = 0;  // how often a handler let waiting events run
    int ticks = 0;     // ticks of Timer1 delivered

private:
    // shell::FormHost
    void appendLine(std::string_view line) override {
        log.emplace_back(line);
        if (onLog) onLog(log.back());
    }
    bool showBox(shell::BoxKind kind, std::string_view text) override;
    void boxSuppressed(shell::BoxKind kind, std::string_view text) override {
        dialogsAfterClose.push_back({std::string(shell::boxKindName(kind)), std::string(text)});
    }
    void paintProgress(const shell::ProgressDisplay::Due& due) override {
        if (due.byteCounts) byteCounts.push_back(*due.byteCounts);
        if (due.downloadProgress) downloadProgress.push_back(*due.downloadProgress);
        if (due.flashProgress) flashProgress.push_back(*due.flashProgress);
    }
    void playAnimation(bool playing) override { animating = playing; }
    void pumpEvents() override;
    void pumpPaintEvents() override {}
    std::int64_t nowMs() const override { return link_.nowMs(); }
    // The desk's screen keeps up with anything: a whole block loop's time passes between two
    // readings of its clock, so each value the procedures set is painted at once (and kept above),
    // and each time a handler lets events run they run.
    std::int64_t screenMs() const override { return screenMs_ += shell::ProgressPace::kLoopMs; }
    void dueAt(std::optional<std::int64_t> atMs) override { dueAtMs_ = atMs; }
    void closeWindow() override { closedAtMs = link_.nowMs(); }
    bool timerFired(shell::FormTimer timer) override;

    void deliverDueKeys();
    void deliverUserClose();
    void handlerEnded() { handlerEndedAtMs = link_.nowMs(); }

    struct TypedKey {
        std::int64_t atMs;
        char key;
    };

    VirtualLink& link_;
    std::deque<TypedKey> keys_;
    std::optional<std::int64_t> dueAtMs_;  // what the window has next due
    std::int64_t userCloseAtMs_ = -1;
    mutable std::int64_t screenMs_ = 0;
};

}  // namespace sim
