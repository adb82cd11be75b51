#include "headless/headless_form.h"

#include <algorithm>
#include <utility>

#include "record/console_mirror.h"

namespace shell {

HeadlessForm::HeadlessForm(std::unique_ptr<SerialLink> link, HeadlessWaits& waits, HeadlessSettings settings)
    : Form(std::move(link), *this), waits_(waits), settings_(settings) {
    setConsoleMirror(settings_.logOnStandardOutput);
    startMs_ = this->link().nowMs();
}

HeadlessForm::HeadlessForm(SerialLink& link, HeadlessWaits& waits, HeadlessSettings settings)
    : Form(link, *this), waits_(waits), settings_(settings) {
    setConsoleMirror(settings_.logOnStandardOutput);
    startMs_ = this->link().nowMs();
}

void HeadlessForm::type(std::string_view keys) {
    for (const char key : keys) {
        if (closed()) return;
        keyTyped(static_cast<unsigned char>(key));
    }
}

// ---- The event loop ----

void HeadlessForm::run(const std::function<bool()>& until) {
    // A port that did not open at the start: the idle drain says why before the run decides.
    if (!closed() && !link().isOpen()) timerFired(FormTimer::IdleDrain);
    for (;;) {
        if (until && until()) return;
        takeStop();
        checkEnd();
        if (closed()) break;
        const bool due = dueAtMs_ && *dueAtMs_ <= link().nowMs();
        if (due && runDue()) continue;
        beforeSleep();
        waits_.sleepFor(std::max<std::int64_t>(due ? 1 : 0, nextWakeMs() - link().nowMs()));
    }
}

HeadlessForm::End HeadlessForm::end() const {
    if (end_ == End::Running && closed()) return closedByUser() ? End::Stopped : End::Closed;
    // An error box shown ends the run once its handler returns: that is already its end.
    if (end_ == End::Running && errorBoxShown_) return End::ErrorBox;
    return end_;
}

bool HeadlessForm::takeStop() {
    if (closed() || !waits_.stopAsked()) return false;
    finish(End::Stopped);
    return true;
}

void HeadlessForm::finish(End why) {
    if (end_ == End::Running) end_ = why;
    if (why == End::Stopped) {
        // As the user's close of the window: during a handler the port is let go at once.
        userClose();
        return;
    }
    close();
}

void HeadlessForm::checkEnd() {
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

std::int64_t HeadlessForm::nextWakeMs() const {
    std::int64_t next = link().nowMs() + 1000;
    if (dueAtMs_) next = std::min(next, *dueAtMs_);
    if (settings_.waitForBoxMs) next = std::min(next, std::max(link().nowMs(), startMs_ + *settings_.waitForBoxMs));
    return next;
}

// ---- What a handler lets run ----

void HeadlessForm::pumpEvents() {
    if (takeStop()) return;
    runDue();
}

bool HeadlessForm::showBox(BoxKind kind, std::string_view text) {
    // Without the log on standard output the mirror is off: the box still goes to standard error.
    if (!settings_.logOnStandardOutput) printBox(boxKindName(kind), text);
    if (onBox) onBox(kind, text);
    if (kind == BoxKind::Error) {
        errorBoxShown_ = true;
        errorText_ = text;
    }
    if (kind == BoxKind::Question) return settings_.question == QuestionAnswer::Yes;
    return true;
}

}  // namespace shell
