// The window kept alive while a handler waits on the box, headless: the serial link calls the
// window's hook only while a read waits; Animate1 moves on meanwhile, while Timer1 waits for the
// event loop proper, so that no handler runs inside another.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QtTest/QTest>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "qt_test_support.h"
#include "platform/linux/termios/termios_serial_link.h"
#include "platform/linux/qt/main_frm.h"
#include "platform/linux/qt/program.h"

namespace {

using shell::posix::TermiosSerialLink;

TEST(KeepAlive, TheLinkCallsTheHookOnlyWhileAReadWaitsAndAByteThatComesMeanwhileStillCounts) {
    qt_test::PtyBox box;
    TermiosSerialLink link(box.device());
    ASSERT_TRUE(link.open());
    int calls = 0;
    link.setReadWaitHook([&] { ++calls; });

    std::uint8_t b = 7;
    EXPECT_FALSE(link.readByte(b));
    EXPECT_EQ(b, 7);
    EXPECT_GE(calls, 2);  // about every kKeepAliveMs of the 200 ms

    box.sends("a");
    calls = 0;
    ASSERT_TRUE(link.readByte(b));
    EXPECT_EQ(b, 'a');
    EXPECT_EQ(calls, 0);

    // A byte that comes while the hook runs past the read's time is taken by that read.
    bool sent = false;
    link.setReadWaitHook([&] {
        if (sent) return;
        sent = true;
        box.sends("z");
        ::usleep(250'000);
    });
    ASSERT_TRUE(link.readByte(b));
    EXPECT_EQ(b, 'z');
}

struct WaitingHandlers : shell::FormHandlers {
    std::function<void()> onKey = [] {};
    int ticks = 0;
    void FormCreate() override {}
    void RxMemoKeyPress(char) override { onKey(); }
    void Timer1Timer() override { ++ticks; }
};

TEST(KeepAlive, WhileAHandlerWaitsOnTheBoxAnimate1MovesOnAndTimer1WaitsForTheEventLoop) {
    qt_test::PtyBox box;
    shell::qt::TForm1 form(shell::qt::Generation::Current, "window",
                           std::make_unique<TermiosSerialLink>(box.device()));
    ASSERT_TRUE(form.link().open());
    WaitingHandlers handlers;
    form.attach(handlers);
    form.showCentred();
    form.setTimer1Interval(10);
    ASSERT_TRUE(qt_test::waitUntil([&] { return handlers.ticks > 0; }));

    int ticksDuringTheWait = -1;
    std::set<int> framesSeen;
    handlers.onKey = [&] {
        form.setAnimationPlaying(true);
        const int ticksBefore = handlers.ticks;
        std::uint8_t b = 0;
        for (int i = 0; i < 8; ++i) {  // 1.6 s of a silent box
            form.link().readByte(b);
            framesSeen.insert(form.Animate1->frame());
        }
        ticksDuringTheWait = handlers.ticks - ticksBefore;
    };
    const int ticksBefore = handlers.ticks;
    QTest::keyClick(form.RxMemo, 'x');

    EXPECT_EQ(ticksDuringTheWait, 0);
    EXPECT_GE(framesSeen.size(), 4u);
    // Timer1 goes on once the handler has returned.
    ASSERT_TRUE(qt_test::waitUntil([&] { return handlers.ticks > ticksBefore; }));
    form.close();
}

}  // namespace
