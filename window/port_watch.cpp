/*
 * Watches the serial link from the idle loop. After start-up it logs why the port did not open,
 * drains the port while idle, notices a loss, and tries a missing port again every kPortRetryMs
 * until open() succeeds. started, retry and onIdle share the flags and the nextTryMs_ deadline;
 * onIdle is the only public entry.
 */
#include "window/port_watch.h"

#include <string>

namespace shell {

// Indents the link's text by two spaces. For NoSuchPort, "No such port." becomes "  No such port;
// it is tried again once a second."
std::string reasonLine(const OpenFailure& failure) {
    std::string line = "  " + failure.text;
    if (failure.kind != OpenFailureKind::NoSuchPort) return line;
    // The link says what it found; retrying is the window's doing, and so are these words.
    if (line.ends_with('.')) line.pop_back();
    return line + "; it is tried again once a second.";
}

namespace {

void logReason(Window& window, const OpenFailure& failure) { window.appendLog(reasonLine(failure)); }

}  // namespace

void PortWatch::started(SerialLink& link, Window& window) {
    startSeen_ = true;
    // startSeen_ is already set, so an open port or an absent failure means nothing is ever logged
    // for start-up.
    if (link.isOpen()) return;
    const std::optional<OpenFailure> failure = link.openFailure();
    if (!failure) return;
    logReason(window, *failure);
    if (failure->kind == OpenFailureKind::NoSuchPort) {
        retrying_ = true;
        nextTryMs_ = link.nowMs() + kPortRetryMs;
    }
}

bool PortWatch::retry(SerialLink& link, Window& window) {
    if (link.open()) {
        window.appendLog(kPortBackLine);
        noted_ = retrying_ = refusedOnce_ = false;
        return true;
    }
    const std::optional<OpenFailure> failure = link.openFailure();
    // Resetting refusedOnce_ here means only two refusals in a row stop the retries.
    if (!failure || failure->kind == OpenFailureKind::NoSuchPort) {
        refusedOnce_ = false;
        return false;
    }
    if (failure->kind == OpenFailureKind::AccessRefused && !refusedOnce_) {
        refusedOnce_ = true;
        return false;
    }
    // There, but not for us: said once, and left alone.
    logReason(window, *failure);
    retrying_ = false;
    return false;
}

void PortWatch::onIdle(SerialLink& link, Window& window, bool handlerRunning) {
    // An abandoned link is neither drained nor retried.
    if (link.abandoned()) return;
    if (!startSeen_ && !handlerRunning) started(link, window);
    // While a loss is noted or retries run, the drain is skipped.
    if (!retrying_ && !noted_) {
        if (!link.lost()) {
            link.drainIdle();
            if (!link.lost()) return;
        }
    }
    // While a handler runs, the loss is left for it to report, and no retry is made.
    if (handlerRunning) return;
    const std::int64_t now = link.nowMs();
    if (!noted_ && !retrying_) {
        // Lost while idle: said once, then tried once a second.
        window.appendLog(kPortLostIdleLine);
        noted_ = retrying_ = true;
        nextTryMs_ = now + kPortRetryMs;
        return;
    }
    if (!retrying_ || now < nextTryMs_) return;
    // The deadline moves before the try, so a failed try waits another full period. retry's result
    // is not needed, because it updates the flags itself.
    nextTryMs_ = now + kPortRetryMs;
    retry(link, window);
}

}  // namespace shell
