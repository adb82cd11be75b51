// The progress display (Label4, ProgressBar1, ProgressBar2) as the procedures set it, painted when
// the pace says: at once while no block loop runs; in a block loop, the newest values while the
// handler next waits on the box, at most once a frame, or by the window's hold timer when it does
// not wait. Each window paints and keeps the hold timer in its own way.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "window/progress_pace.h"

namespace shell {

class ProgressDisplay {
public:
    // The values set since the last paint; unset: unchanged.
    struct Due {
        std::optional<std::string> byteCounts;  // shown by Label4
        std::optional<int> downloadProgress, flashProgress;  // ProgressBar1, ProgressBar2
    };

    class Painter {
    public:
        virtual ~Painter() = default;
        // Shows the values on the screen now, also where the handler does not let the event loop run.
        virtual void paintProgress(const Due& due) = 0;
        // A single-shot timer of the window that calls frameEnded() after ms; stopped by the other.
        virtual void startHoldTimer(int ms) = 0;
        virtual void stopHoldTimer() = 0;
    };

    // nowMs: the pace's clock (by default the system's steady clock).
    explicit ProgressDisplay(Painter& painter, std::function<std::int64_t()> nowMs = {})
        : painter_(painter), pace_(nowMs ? ProgressPace(std::move(nowMs)) : ProgressPace()) {}

    void setByteCounts(std::string_view text) {
        due_.byteCounts.emplace(text);
        show(false);
    }
    void setDownloadProgress(int position) {
        due_.downloadProgress = position;
        show(false);
    }
    void setFlashProgress(int position) {
        due_.flashProgress = position;
        show(false);
    }

    // The hold timer ran out: what is held is painted now.
    void frameEnded() {
        holding_ = false;
        show(true);
    }
    // The handler waits on the box: a frame after the last paint, what is held is painted.
    void whileWaiting() {
        if (pace_.frameOver()) show(true);
    }

    // Whether the window's events are to run after the block that just ended; and that they did.
    bool serviceDue() const { return pace_.serviceDue(); }
    void serviced() { pace_.serviced(); }

private:
    void show(bool now) {
        if (!due_.byteCounts && !due_.downloadProgress && !due_.flashProgress) return;
        if (!now && !pace_.showNow()) {
            // Held for the handler's next wait on the box; the hold timer if none comes.
            if (!holding_) {
                painter_.startHoldTimer(static_cast<int>(ProgressPace::kHoldMs));
                holding_ = true;
            }
            return;
        }
        if (holding_) {
            painter_.stopHoldTimer();
            holding_ = false;
        }
        painter_.paintProgress(due_);
        due_ = {};
        pace_.shown();
    }

    Painter& painter_;
    ProgressPace pace_;
    Due due_;
    bool holding_ = false;
};

}  // namespace shell
