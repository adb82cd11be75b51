// When the progress display is painted: at once, unless a block loop runs; then while the handler
// waits on the box, at most once a frame. On a clock of the test's own.
#include <gtest/gtest.h>

#include "window/progress_display.h"
#include "window/progress_pace.h"

#include <string>
#include <vector>

namespace {

using shell::ProgressPace;

struct Clock {
    std::int64_t now = 1000;
    ProgressPace pace{[this] { return now; }};
};

TEST(ProgressPace, AChangeShowsAtOnceWhileNoBlockLoopRuns) {
    Clock c;
    EXPECT_TRUE(c.pace.showNow());  // start-up: nothing serviced yet
    // A handler that never lets events run (the flash writing): every change, however close.
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(c.pace.showNow()) << i;
        c.pace.shown();
        c.now += 1;
    }
    // The block loop ended a while ago.
    c.pace.serviced();
    c.now += ProgressPace::kLoopMs;
    EXPECT_TRUE(c.pace.showNow());
}

// On the line a block takes 89 ms; on a fast one a fraction of a millisecond. Either way a change
// waits for the handler's next wait on the box, and the waits paint at most once a frame.
TEST(ProgressPace, InABlockLoopChangesWaitAndWaitsPaintOnceAFrame) {
    for (const std::int64_t blockUs : {89'000, 100}) {
        SCOPED_TRACE(blockUs);
        Clock c;
        std::int64_t us = c.now * 1000;
        int paintedAtWaits = 0;
        for (int block = 0; block < 2000; ++block) {
            c.pace.serviced();  // the window serviced after the block
            EXPECT_FALSE(c.pace.showNow());
            us += blockUs;  // the handler sends the next block and waits for the answer
            c.now = us / 1000;
            if (c.pace.frameOver()) {
                ++paintedAtWaits;
                c.pace.shown();
            }
        }
        const std::int64_t frames = (us / 1000 - 1000) / ProgressPace::kFrameMs;
        if (blockUs > ProgressPace::kFrameMs * 1000) EXPECT_EQ(paintedAtWaits, 2000);  // each block
        else EXPECT_LE(paintedAtWaits, frames + 1);
        EXPECT_FALSE(c.pace.frameOver());
        c.now += ProgressPace::kFrameMs;
        EXPECT_TRUE(c.pace.frameOver());
    }
}

// The window's events run after a block at most every kServiceMs: after each block on the line,
// after every so many on a fast one, and after the very first either way.
TEST(ProgressPace, TheWindowIsServicedAfterABlockAtMostEveryFewMilliseconds) {
    for (const std::int64_t blockUs : {89'000, 30}) {
        SCOPED_TRACE(blockUs);
        Clock c;
        std::int64_t us = c.now * 1000;
        int serviced = 0;
        const int blocks = 20'000;
        for (int block = 0; block < blocks; ++block) {
            us += blockUs;
            c.now = us / 1000;
            if (block == 0) {
                EXPECT_TRUE(c.pace.serviceDue());
            }
            if (c.pace.serviceDue()) {
                ++serviced;
                c.pace.serviced();
            }
        }
        const std::int64_t tookMs = us / 1000 - 1000;
        if (blockUs >= ProgressPace::kServiceMs * 1000) EXPECT_EQ(serviced, blocks);
        else {
            EXPECT_LE(serviced, tookMs / ProgressPace::kServiceMs + 1);
            EXPECT_GE(serviced, tookMs / ProgressPace::kServiceMs - 1);
        }
    }
}

}  // namespace

// The display both windows share: what it paints, when, and the hold timer it asks for.
namespace {

struct Painter : shell::ProgressDisplay::Painter {
    std::vector<std::string> calls;
    void paintProgress(const shell::ProgressDisplay::Due& due) override {
        std::string call = "paint";
        if (due.byteCounts) call += " " + *due.byteCounts;
        if (due.downloadProgress) call += " bar1=" + std::to_string(*due.downloadProgress);
        if (due.flashProgress) call += " bar2=" + std::to_string(*due.flashProgress);
        calls.push_back(call);
    }
    void startHoldTimer(int ms) override { calls.push_back("hold " + std::to_string(ms)); }
    void stopHoldTimer() override { calls.push_back("stop hold"); }
};

TEST(ProgressDisplay, PaintsAtOnceOutsideABlockLoopAndTheNewestValuesOnceAFrameInOne) {
    std::int64_t now = 1000;
    Painter painter;
    shell::ProgressDisplay display(painter, [&] { return now; });
    display.setByteCounts("( 0 / 2048 )");
    EXPECT_EQ(painter.calls, (std::vector<std::string>{"paint ( 0 / 2048 )"}));
    painter.calls.clear();

    // A block loop: the window serviced after a block; changes are held, the hold timer asked once.
    display.serviced();
    display.setDownloadProgress(10);
    display.setByteCounts("( 1024 / 2048 )");
    display.setDownloadProgress(50);
    EXPECT_EQ(painter.calls, (std::vector<std::string>{"hold 100"}));
    // A wait on the box within the frame paints nothing; one after it paints the newest, once.
    now += shell::ProgressPace::kFrameMs - 1;
    display.whileWaiting();
    EXPECT_EQ(painter.calls.size(), 1u);
    now += 1;
    display.whileWaiting();
    display.whileWaiting();
    EXPECT_EQ(painter.calls, (std::vector<std::string>{"hold 100", "stop hold", "paint ( 1024 / 2048 ) bar1=50"}));
    painter.calls.clear();

    // No wait comes: the hold timer paints what was held.
    display.serviced();
    display.setFlashProgress(7);
    display.frameEnded();
    EXPECT_EQ(painter.calls, (std::vector<std::string>{"hold 100", "paint bar2=7"}));
    painter.calls.clear();
    display.frameEnded();  // nothing held: nothing to paint
    EXPECT_TRUE(painter.calls.empty());
}

}  // namespace
