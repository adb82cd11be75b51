// How often the progress display (ProgressBar1, ProgressBar2, Label4) is painted. A change shows
// at once, as a progress bar of the platform does. But while a handler lets the window's events
// run more often than a screen shows frames (the block loop on a fast line: thousands of blocks a
// second), a change that comes less than a frame after the last one shown waits for the end of
// that frame, and then only the newest values are painted: painting every block would cost more
// than sending it, and no one could see it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

namespace shell::qt {

class ProgressPace {
public:
    static constexpr std::int64_t kFrameMs = 16;  // a frame of a 60 Hz screen

    // nowMs: a steady clock in milliseconds; by default the system's.
    explicit ProgressPace(std::function<std::int64_t()> nowMs = steadyMs) : nowMs_(std::move(nowMs)) {}

    // The handler let the window's events run.
    void serviced() { servicedAtMs_ = nowMs_(); }
    // The progress display was painted.
    void shown() { shownAtMs_ = nowMs_(); }

    // Whether a change that comes now is painted at once.
    bool showNow() const { return !servicedOften() || frameOver(); }
    // How long until the end of the frame of the last change shown (0: it is over).
    std::int64_t msToFrameEnd() const {
        if (!shownAtMs_) return 0;
        const std::int64_t left = *shownAtMs_ + kFrameMs - nowMs_();
        return left > 0 ? left : 0;
    }

private:
    static std::int64_t steadyMs() {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    bool frameOver() const { return msToFrameEnd() == 0; }
    bool servicedOften() const { return servicedAtMs_ && nowMs_() - *servicedAtMs_ < kFrameMs; }

    std::function<std::int64_t()> nowMs_;
    std::optional<std::int64_t> servicedAtMs_;
    std::optional<std::int64_t> shownAtMs_;
};

}  // namespace shell::qt
