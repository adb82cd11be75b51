// When the progress display (ProgressBar1, ProgressBar2, Label4) is painted. A change shows at
// once, as a progress bar of the platform does. But while a handler runs a block loop (it lets the
// window's events run after each block), painting right after each block would sit between the
// box's answer and the next block, on the line's critical path, and on a fast line thousands of
// times a second. So a change that comes in a block loop is held, and the newest values are painted
// while the handler next waits on the box (the line is busy with the next block then), at most
// once a frame; if the handler does not wait, the window's frame timer paints them.
// The window's events themselves run after a block at most every kServiceMs: on a fast line blocks
// follow each other in tens of microseconds, and a pass of the event loop after each would cost
// more than the block; a key or a click waits a few milliseconds at most.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

namespace shell {

class ProgressPace {
public:
    static constexpr std::int64_t kFrameMs = 40;  // 25 frames a second: as often as a count is read
    // A handler that let the window's events run this recently is running a block loop (a block
    // takes 89 ms on the line).
    static constexpr std::int64_t kLoopMs = 250;
    // Held values are painted by the frame timer after this long at the latest.
    static constexpr std::int64_t kHoldMs = 100;
    // The window's events run after a block if they last ran this long ago or more.
    static constexpr std::int64_t kServiceMs = 10;

    // nowMs: a steady clock in milliseconds; by default the system's.
    explicit ProgressPace(std::function<std::int64_t()> nowMs = steadyMs) : nowMs_(std::move(nowMs)) {}

    // The handler let the window's events run.
    void serviced() { servicedAtMs_ = nowMs_(); }
    // The progress display was painted.
    void shown() { shownAtMs_ = nowMs_(); }

    // Whether the window's events are to run after the block that just ended.
    bool serviceDue() const { return !servicedAtMs_ || nowMs_() - *servicedAtMs_ >= kServiceMs; }
    // Whether a change that comes now is painted at once (no block loop running).
    bool showNow() const { return !servicedAtMs_ || nowMs_() - *servicedAtMs_ >= kLoopMs; }
    // Whether values held now are painted while the handler waits (a frame since the last paint).
    bool frameOver() const { return !shownAtMs_ || nowMs_() - *shownAtMs_ >= kFrameMs; }

private:
    static std::int64_t steadyMs() {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }

    std::function<std::int64_t()> nowMs_;
    std::optional<std::int64_t> servicedAtMs_;
    std::optional<std::int64_t> shownAtMs_;
};

}  // namespace shell
