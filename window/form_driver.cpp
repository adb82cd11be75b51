#include "window/form_driver.h"

#include <utility>

#include "record/console_record.h"

namespace shell {

template <typename F>
void FormDriver::run(F&& handler) {
    ++inHandler_;
    runHandler(window_, std::forward<F>(handler));
    --inHandler_;
}

void FormDriver::create() {
    if (handlers_ == nullptr) return;
    run([this] { handlers_->FormCreate(); });
}

void FormDriver::keyTyped(char key) {
    if (closed_ || handlers_ == nullptr) return;
    run([this, key] { handlers_->RxMemoKeyPress(key); });
}

bool FormDriver::timer1Tick() {
    if (closed_ || inTick_ || handlers_ == nullptr || timer1Interval_ <= 0) return false;
    inTick_ = true;
    run([this] { handlers_->Timer1Timer(); });
    inTick_ = false;
    return true;
}

void FormDriver::idleStep() {
    if (!closed_) portWatch_.onIdle(link_, window_, inHandler_ > 0);
}

void FormDriver::userClose() {
    if (closed_) return;
    closedByUser_ = true;
    // A handler that is running (it lets events run after each block, or a box of it is open) must
    // not go on talking to the box unseen: the port is let go at once.
    if (inHandler_ > 0) {
        closedDuringHandler_ = true;
        link_.abandon();
    }
    close();
}

void FormDriver::close() {
    if (closed_) return;
    closed_ = true;
    timer1Interval_ = 0;
    host_.stopTimer1();
    host_.windowClosed();
}

void FormDriver::logged(std::string_view line) {
    if (consoleMirror_) recordLogLine(line);
    if (record_ != nullptr) record_->logLine(line);
}

void FormDriver::boxShown(std::string_view kind, std::string_view text) {
    if (consoleMirror_) recordBox(kind, text);
    if (record_ != nullptr) record_->box(kind, text);
}

void FormDriver::setTimer1Interval(int ms) {
    if (closed_) return;
    if (ms <= 0) {
        timer1Interval_ = 0;
        host_.stopTimer1();
        return;
    }
    if (ms == timer1Interval_) return;
    timer1Interval_ = ms;
    host_.startTimer1(ms);
}

}  // namespace shell
