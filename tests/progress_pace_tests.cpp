// When the progress display is painted: at once, unless the window is being serviced faster than a
// screen shows frames; then at the end of the frame. On a clock of the test's own.
#include <gtest/gtest.h>

#include "shell/qt/progress_pace.h"

namespace {

using shell::qt::ProgressPace;

struct Clock {
    std::int64_t now = 1000;
    ProgressPace pace{[this] { return now; }};
};

TEST(ProgressPace, AChangeShowsAtOnceWhileTheWindowIsNotServicedOften) {
    Clock c;
    EXPECT_TRUE(c.pace.showNow());  // nothing shown yet
    // A handler that never lets events run (the flash writing): every change, however close.
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(c.pace.showNow()) << i;
        c.pace.shown();
        c.now += 1;
    }
    // A block loop on the real line: one servicing every 89 ms.
    for (int i = 0; i < 5; ++i) {
        c.pace.serviced();
        c.now += 89;
        EXPECT_TRUE(c.pace.showNow()) << i;
        c.pace.shown();
    }
}

TEST(ProgressPace, WhileServicedOftenAChangeWaitsForTheEndOfTheFrame) {
    Clock c;
    c.pace.shown();
    c.pace.serviced();
    EXPECT_EQ(c.pace.msToFrameEnd(), ProgressPace::kFrameMs);
    int shown = 0;
    // A block every 0.5 ms for 100 ms, the window serviced after each.
    for (int step = 0; step < 200; ++step) {
        if (step % 2 == 0) c.now += 1;
        if (c.pace.showNow()) {
            ++shown;
            c.pace.shown();
        } else {
            EXPECT_GT(c.pace.msToFrameEnd(), 0);
            EXPECT_LE(c.pace.msToFrameEnd(), ProgressPace::kFrameMs);
        }
        c.pace.serviced();
    }
    EXPECT_EQ(shown, 100 / ProgressPace::kFrameMs);
    // The loop is over: a frame later a change shows at once again.
    c.now += ProgressPace::kFrameMs;
    EXPECT_TRUE(c.pace.showNow());
    EXPECT_EQ(c.pace.msToFrameEnd(), 0);
}

}  // namespace
