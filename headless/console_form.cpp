#include "headless/console_form.h"

#include <algorithm>
#include <utility>

#include "record/console_record.h"

namespace shell {

ConsoleForm::ConsoleForm(std::unique_ptr<SerialLink> link, ConsoleWaits& waits, ConsoleSettings settings,
                         Pacing pacing)
    : Form(std::move(link), *this, pacing), waits_(waits), settings_(settings) {
    setConsoleMirror(settings_.logOnStandardOutput);
    startMs_ = this->link().nowMs();
}

ConsoleForm::ConsoleForm(SerialLink& link, ConsoleWaits& waits, ConsoleSettings settings, Pacing pacing)
    : Form(link, *this, pacing), waits_(waits), settings_(settings) {
    setConsoleMirror(settings_.logOnStandardOutput);
    startMs_ = this->link().nowMs();
}

void ConsoleForm::type(std::string_view keys) {
    for (const char key : keys) {
        if (closed()) return;
        keyTyped(static_cast<unsigned char>(key));
    }
}

// ---- The event loop ----

void ConsoleForm::run() {
    // A port that did not open at the start: the idle drain says why before the run decides.
    if (!closed() && !link().isOpen()) timerFired(FormTimer::IdleDrain);
    for (;;) {
        takeStop();
        checkEnd();
        if (closed()) break;
        if (fireDue(true)) continue;
        waits_.sleepFor(std::max<std::int64_t>(0, nextDueMs() - link().nowMs()));
    }
}

ConsoleForm::End ConsoleForm::end() const {
    if (end_ == End::Running && closed()) return closedByUser() ? End::Stopped : End::Closed;
    return end_;
}

bool ConsoleForm::takeStop() {
    if (closed() || !waits_.stopAsked()) return false;
    finish(End::Stopped);
    return true;
}

void ConsoleForm::finish(End why) {
    if (end_ == End::Running) end_ = why;
    if (why == End::Stopped) {
        // As the user's close of the window: during a handler the port is let go at once.
        userClose();
        return;
    }
    close();
}

void ConsoleForm::checkEnd() {
    if (closed()) {
        if (end_ == End::Running) end_ = closedByUser() ? End::Stopped : End::Closed;
        return;
    }
    if (handlerRunning()) return;
    if (errorBoxShown_) return finish(End::ErrorBox);
    const bool waitOver = settings_.waitForBoxMs && link().nowMs() - startMs_ >= *settings_.waitForBoxMs;
    const bool portAway = !link().isOpen() || link().lost();
    if (portAway && (!settings_.waitForBoxMs || waitOver)) return finish(End::PortMissing);
    if (waitOver && !attemptBegan_) return finish(End::NoBox);
}

std::optional<ConsoleForm::Due>& ConsoleForm::due(FormTimer timer) {
    switch (timer) {
    case FormTimer::Timer1: return timer1_;
    case FormTimer::IdleDrain: return idleDrain_;
    case FormTimer::ProgressHold: return progressHold_;
    }
    return progressHold_;
}

void ConsoleForm::startTimer(FormTimer timer, int ms) {
    due(timer) = Due{link().nowMs() + ms, timer == FormTimer::ProgressHold ? 0 : ms};
}

bool ConsoleForm::fireDue(bool fromLoop) {
    const std::int64_t now = link().nowMs();
    for (const FormTimer timer : {FormTimer::Timer1, FormTimer::IdleDrain, FormTimer::ProgressHold}) {
        std::optional<Due>& d = due(timer);
        if (!d || d->atMs > now) continue;
        // Ticks never nest: inside the tick handler Timer1 waits for the loop proper.
        if (timer == FormTimer::Timer1 && (!fromLoop || inTick())) continue;
        // However long a handler runs, at most one firing is owed: the next counts from now.
        if (d->periodMs > 0) d->atMs = now + d->periodMs;
        else d.reset();
        timerFired(timer);
        return true;
    }
    return false;
}

std::int64_t ConsoleForm::nextDueMs() const {
    std::int64_t next = link().nowMs() + 1000;
    for (const auto* d : {&timer1_, &idleDrain_, &progressHold_})
        if (*d) next = std::min(next, (*d)->atMs);
    if (settings_.waitForBoxMs) next = std::min(next, std::max(link().nowMs(), startMs_ + *settings_.waitForBoxMs));
    return next;
}

// ---- What a handler lets run ----

void ConsoleForm::pumpEvents() {
    if (takeStop()) return;
    // Each due timer once: a periodic one is due again only later.
    for (int i = 0; i < 3 && !closed() && fireDue(false); ++i) {
    }
}

bool ConsoleForm::showBox(BoxKind kind, std::string_view text) {
    // Without the log on standard output the mirror is off: the box still goes to standard error.
    if (!settings_.logOnStandardOutput) recordBox(boxKindName(kind), text);
    if (kind == BoxKind::Error) {
        errorBoxShown_ = true;
        errorText_ = text;
    }
    if (kind == BoxKind::Question) return settings_.question == QuestionAnswer::Yes;
    return true;
}

}  // namespace shell
