#include "window/form.h"

#include <exception>
#include <new>
#include <utility>

#include "link/link_clock.h"
#include "record/console_mirror.h"
#include "runtime/run_error.h"

namespace shell {

std::string_view boxKindName(BoxKind kind) {
    switch (kind) {
    case BoxKind::Message: return "message";
    case BoxKind::Error: return "error";
    case BoxKind::Question: return "question";
    case BoxKind::Information: return "information";
    }
    return "message";
}

std::string handlerErrorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        return errorBoxText("Out of memory");
    } catch (const std::exception& e) {
        return errorBoxText(e.what());
    } catch (...) {
        return errorBoxText("Unknown error");
    }
}

std::int64_t FormHost::nowMs() const { return steadyLinkClock().nowMs(); }

Form::Form(std::unique_ptr<SerialLink> link, FormHost& host)
    : ownedLink_(std::move(link)), link_(*ownedLink_), host_(host) {
    keepAliveDuringReads();
}

Form::Form(SerialLink& link, FormHost& host) : link_(link), host_(host) { keepAliveDuringReads(); }

Form::~Form() {
    link_.setReadWaitHook(nullptr);
    link_.setReadWaitWake(nullptr);
}

void Form::keepAliveDuringReads() {
    link_.setReadWaitHook([this] { keepAlive(); });
    // The wait also ends for Animate1's next frame.
    link_.setReadWaitWake([this]() -> std::optional<int> {
        if (closed_) return std::nullopt;
        return host_.nextFrameInMs();
    });
}

template <typename F>
void Form::run(F&& handler) {
    ++inHandler_;
    // An error that escapes a handler ends it and shows in an error box, whatever it is.
    try {
        std::forward<F>(handler)();
    } catch (...) {
        showError(handlerErrorText(std::current_exception()));
    }
    --inHandler_;
}

// ---- Events ----

void Form::create() {
    timers_.start(FormTimer::IdleDrain, kIdleDrainMs, host_.nowMs());
    tellDue();
    if (handlers_ == nullptr) return;
    run([this] { handlers_->FormCreate(); });
}

void Form::keyTyped(char32_t character) {
    if (closed_ || handlers_ == nullptr) return;
    if (keepingAlive_) {
        heldKeys_.push_back(character);
        tellDue();
        return;
    }
    deliverHeldKeys();
    deliverKey(character);
}

void Form::deliverKey(char32_t character) {
    if (closed_) return;
    // The handlers see one byte: what Latin-1 cannot hold comes as '?'.
    const char key = character < 256 ? static_cast<char>(static_cast<unsigned char>(character)) : '?';
    run([this, key] { handlers_->RxMemoKeyPress(key); });
}

void Form::deliverHeldKeys() {
    while (!heldKeys_.empty() && !keepingAlive_ && !closed_) {
        const char32_t key = heldKeys_.front();
        heldKeys_.pop_front();
        deliverKey(key);
    }
}

bool Form::runDue() {
    bool ran = false;
    if (!keepingAlive_ && !closed_) {
        ran = !heldKeys_.empty();
        deliverHeldKeys();
        // Each timer due now fires once; a periodic one is next due only later. Inside the tick
        // handler Timer1 stays due until the handler has returned.
        for (int i = 0; i < 3 && !closed_ && !keepingAlive_; ++i) {
            const std::optional<FormTimer> due =
                timers_.take(host_.nowMs(), inTick_ ? std::optional(FormTimer::Timer1) : std::nullopt);
            if (!due) break;
            timerFired(*due);
            ran = true;
        }
    }
    tellDue(true);
    return ran;
}

void Form::tellDue(bool again) {
    std::optional<std::int64_t> next;
    if (!closed_) {
        next = timers_.nextDueMs(inTick_ ? std::optional(FormTimer::Timer1) : std::nullopt);
        // Held keys are due as soon as the event loop proper runs.
        if (!heldKeys_.empty()) next = host_.nowMs();
    }
    if (toldDue_ && !again && next == toldDueMs_) return;
    toldDue_ = true;
    toldDueMs_ = next;
    host_.dueAt(next);
}

bool Form::timerFired(FormTimer timer) {
    switch (timer) {
    case FormTimer::Timer1: {
        if (closed_ || inTick_ || handlers_ == nullptr || timer1Interval_ <= 0) return false;
        inTick_ = true;
        run([this] { handlers_->Timer1Timer(); });
        inTick_ = false;
        // Timer1 is due again for the host, owed if the handler ran past its time.
        tellDue();
        return true;
    }
    case FormTimer::IdleDrain:
        idleStep();
        return true;
    case FormTimer::ProgressHold:
        // A single shot: what is held is painted now.
        timers_.stop(FormTimer::ProgressHold);
        if (!closed_) progress_.frameEnded();
        return true;
    }
    return false;
}

void Form::idleStep() {
    if (!closed_) portWatch_.onIdle(link_, *this, inHandler_ > 0);
}

void Form::userClose() {
    if (closed_) return;
    closedByUser_ = true;
    // A handler that is running (it lets events run after each block, or a box of it is open, or a
    // read of it waits on the box) must not go on talking to the box unseen: the port is let go at
    // once.
    if (inHandler_ > 0) {
        closedDuringHandler_ = true;
        link_.abandon();
    }
    close();
}

void Form::keepAlive() {
    if (closed_) return;
    // Progress held in a block loop is painted here, while the line carries the next block.
    progress_.whileWaiting();
    keepingAlive_ = true;
    host_.pumpPaintEvents();
    keepingAlive_ = false;
}

// ---- The log, the progress display, the animation ----

void Form::appendLog(std::string_view line) {
    if (consoleMirror_) printLogLine(line);
    if (record_ != nullptr) record_->logLine(line);
    host_.appendLine(line);
}

void Form::setByteCounts(std::string_view text) { progress_.setByteCounts(text); }

void Form::setDownloadProgress(int position) { progress_.setDownloadProgress(position); }

void Form::setFlashProgress(int position) { progress_.setFlashProgress(position); }

void Form::paintProgress(const ProgressDisplay::Due& due) { host_.paintProgress(due); }

void Form::startHoldTimer(int ms) {
    timers_.start(FormTimer::ProgressHold, ms, host_.nowMs());
    tellDue();
}

void Form::stopHoldTimer() {
    timers_.stop(FormTimer::ProgressHold);
    tellDue();
}

void Form::setAnimationPlaying(bool playing) { host_.playAnimation(playing); }

// ---- Boxes ----

bool Form::box(BoxKind kind, std::string_view text) {
    // Once the window is closed nothing more shows; a handler still running gets the answer that
    // stops (Yes to a question).
    if (!showsBoxes()) {
        host_.boxSuppressed(kind, text);
        return true;
    }
    if (consoleMirror_) printBox(boxKindName(kind), text);
    if (record_ != nullptr) record_->box(boxKindName(kind), text);
    // What the handler sent before the box leaves now, not once the box is built and waits.
    link_.pushOutput();
    return host_.showBox(kind, text);
}

// ---- Events the handlers let run; closing; Timer1 ----

void Form::serviceEvents() {
    if (!progress_.serviceDue()) return;
    host_.pumpEvents();
    progress_.serviced();
    // What the handler sent goes out before it is busy again.
    link_.pushOutput();
}

void Form::close() {
    if (closed_) return;
    closed_ = true;
    timer1Interval_ = 0;
    timers_.stopAll();
    heldKeys_.clear();
    tellDue();
    host_.closeWindow();
}

void Form::setTimer1Interval(int ms) {
    if (closed_) return;
    if (ms <= 0) {
        timer1Interval_ = 0;
        timers_.stop(FormTimer::Timer1);
        tellDue();
        return;
    }
    if (ms == timer1Interval_) return;
    timer1Interval_ = ms;
    timers_.start(FormTimer::Timer1, ms, host_.nowMs());
    tellDue();
}

}  // namespace shell
