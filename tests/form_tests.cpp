// The window's event rules, which every platform's window follows: no tick inside a tick, the user's
// close during a handler lets the port go, a closed window takes no more events, Timer1 restarts
// only when its interval changes.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "window/form.h"
#include "runtime/run_error.h"
#include "sim/virtual_link.h"

#include <new>
#include <stdexcept>

namespace {

struct Handlers : shell::FormHandlers {
    std::function<void()> onCreate, onTick;
    std::function<void(char)> onKey;
    std::string keys;
    int ticks = 0;
    void FormCreate() override {
        if (onCreate) onCreate();
    }
    void RxMemoKeyPress(char key) override {
        keys += key;
        if (onKey) onKey(key);
    }
    void Timer1Timer() override {
        ++ticks;
        if (onTick) onTick();
    }
};

// A host that keeps what the window asked of it: when its timers are next due and the close in
// `calls` ("start 1000": due in 1000 ms; "stop": nothing due), lines and boxes in `shown`.
struct Host : shell::FormHost {
    std::vector<std::string> calls;
    std::vector<std::string> shown;
    std::vector<std::string> suppressed;
    bool answer = false;
    void appendLine(std::string_view line) override { shown.emplace_back(line); }
    bool showBox(shell::BoxKind kind, std::string_view text) override {
        shown.push_back(kind == shell::BoxKind::Error ? "error: " + std::string(text) : std::string(text));
        return answer;
    }
    void boxSuppressed(shell::BoxKind, std::string_view text) override { suppressed.emplace_back(text); }
    void paintProgress(const shell::ProgressDisplay::Due&) override {}
    void playAnimation(bool) override {}
    void pumpEvents() override {}
    void pumpPaintEvents() override {}
    std::int64_t nowMs() const override { return 0; }
    void dueAt(std::optional<std::int64_t> atMs) override {
        calls.push_back(atMs ? "start " + std::to_string(*atMs) : "stop");
    }
    void closeWindow() override { calls.push_back("closed"); }
};

struct Form {
    sim::VirtualLink link;
    Host host;
    Handlers handlers;
    shell::Form driver{link, host};
    Form() {
        link.open();
        driver.attach(handlers);
    }
};

TEST(Form, TicksNeverNestButKeysReachTheHandlerWhileATickLetsEventsRun) {
    Form f;
    f.driver.setTimer1Interval(1000);
    bool nestedDelivered = true;
    f.handlers.onTick = [&] {
        // The handler lets events run (after a block): a tick that fell due is not delivered, a key is.
        nestedDelivered = f.driver.timerFired(shell::FormTimer::Timer1);
        f.driver.keyTyped('k');
        EXPECT_TRUE(f.driver.inTick());
        EXPECT_TRUE(f.driver.handlerRunning());
    };
    EXPECT_TRUE(f.driver.timerFired(shell::FormTimer::Timer1));
    EXPECT_FALSE(nestedDelivered);
    EXPECT_EQ(f.handlers.ticks, 1);
    EXPECT_EQ(f.handlers.keys, "k");
    EXPECT_FALSE(f.driver.handlerRunning());
    // A tick of a stopped timer (one already queued by the platform) is not delivered either.
    f.driver.setTimer1Interval(0);
    EXPECT_FALSE(f.driver.timerFired(shell::FormTimer::Timer1));
}

TEST(Form, TheUserClosingDuringAHandlerLetsThePortGoAndTheHandlerFinishesItsSteps) {
    Form f;
    f.driver.setTimer1Interval(1000);
    bool stepsAfterClose = false;
    f.handlers.onTick = [&] {
        f.driver.userClose();
        // The handler goes on to its failure path: the link fails at once.
        std::uint8_t b = 7;
        EXPECT_FALSE(f.link.readByte(b));
        EXPECT_EQ(b, 7);
        EXPECT_FALSE(f.driver.showsBoxes());
        stepsAfterClose = true;
    };
    f.driver.timerFired(shell::FormTimer::Timer1);
    EXPECT_TRUE(stepsAfterClose);
    EXPECT_TRUE(f.driver.closed());
    EXPECT_TRUE(f.driver.closedByUser());
    EXPECT_TRUE(f.driver.closedDuringHandler());
    EXPECT_TRUE(f.link.abandoned());
    EXPECT_EQ(f.host.calls, (std::vector<std::string>{"start 1000", "stop", "closed"}));
    // Closed: no more events.
    f.driver.keyTyped('x');
    EXPECT_FALSE(f.driver.timerFired(shell::FormTimer::Timer1));
    EXPECT_EQ(f.handlers.keys, "");
    EXPECT_EQ(f.driver.timer1Interval(), 0);
}

TEST(Form, TheUserClosingAnIdleWindowKeepsThePortAndClosesOnce) {
    Form f;
    f.driver.userClose();
    f.driver.userClose();
    f.driver.close();
    EXPECT_TRUE(f.driver.closedByUser());
    EXPECT_FALSE(f.driver.closedDuringHandler());
    EXPECT_FALSE(f.link.abandoned());
    EXPECT_EQ(f.host.calls, (std::vector<std::string>{"stop", "closed"}));
    // A handler's own close is not the user's.
    Form g;
    g.driver.close();
    EXPECT_FALSE(g.driver.closedByUser());
}

TEST(Form, Timer1RestartsOnlyWhenItsIntervalChanges) {
    Form f;
    f.driver.setTimer1Interval(1000);
    f.driver.setTimer1Interval(1000);  // already running at that interval: the next tick is not put off
    f.driver.setTimer1Interval(0);
    f.driver.setTimer1Interval(500);
    f.driver.close();
    f.driver.setTimer1Interval(1000);  // a closed window's timer stays stopped
    EXPECT_EQ(f.host.calls, (std::vector<std::string>{"start 1000", "stop", "start 500", "stop", "closed"}));
}

TEST(Form, AnErrorThatEscapesAHandlerIsShownAndTheWindowGoesOn) {
    Form f;
    f.handlers.onKey = [](char) { throw shell::RunError("File not found"); };
    f.driver.keyTyped('a');
    EXPECT_EQ(f.host.shown, (std::vector<std::string>{"error: File not found."}));
    EXPECT_FALSE(f.driver.handlerRunning());
    EXPECT_FALSE(f.driver.closed());
    f.handlers.onKey = nullptr;
    f.driver.keyTyped('b');
    EXPECT_EQ(f.handlers.keys, "ab");
}

TEST(Form, AnyErrorThatEscapesAHandlerGetsTheErrorBox) {
    struct Case {
        std::function<void()> raise;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {[] { throw std::logic_error("vector::_M_range_check"); }, "error: vector::_M_range_check."},
        {[] { throw std::bad_alloc(); }, "error: Out of memory."},
        {[] { throw 42; }, "error: Unknown error."},
    };
    for (const Case& c : cases) {
        Form f;
        f.handlers.onKey = [&](char) { c.raise(); };
        f.driver.keyTyped(U'a');
        EXPECT_EQ(f.host.shown, std::vector<std::string>{c.shown});
        EXPECT_FALSE(f.driver.handlerRunning());
        EXPECT_FALSE(f.driver.closed());
    }
}

TEST(Form, TypedCharactersReachTheHandlerAsLatin1BytesOrAQuestionMark) {
    Form f;
    for (char32_t c : {U'a', U'\u00e9', U'\u20ac', U'\U0001F600'}) f.driver.keyTyped(c);
    EXPECT_EQ(f.handlers.keys, "a\xe9??");
}

TEST(Form, OnceClosedABoxIsNotShownAndAQuestionGetsTheAnswerThatStops) {
    Form f;
    f.host.answer = false;
    EXPECT_FALSE(f.driver.askYesNo("Continue?"));
    f.driver.close();
    EXPECT_TRUE(f.driver.askYesNo("Continue?"));
    f.driver.showError("late");
    EXPECT_EQ(f.host.shown, std::vector<std::string>{"Continue?"});
    EXPECT_EQ(f.host.suppressed, (std::vector<std::string>{"Continue?", "late"}));
}

}  // namespace

// ---- The keep-alive and the timers' schedule ----

namespace {

// A host whose keep-alive lets a key and the close reach the Form, as a desktop that sends them.
struct KeepAliveHost : Host {
    std::function<void()> duringKeepAlive;
    std::optional<std::int64_t> due;
    void pumpPaintEvents() override {
        if (duringKeepAlive) duringKeepAlive();
    }
    void dueAt(std::optional<std::int64_t> atMs) override { due = atMs; }
};

TEST(Form, KeysThatComeWhileAReadWaitsAreHeldUntilTheLoopRunsAndTheUsersCloseIsNot) {
    sim::VirtualLink link;
    link.open();
    KeepAliveHost host;
    Handlers handlers;
    shell::Form form(link, host);
    form.attach(handlers);
    std::string keysDuringRead;
    handlers.onKey = [&](char key) {
        if (key != 'r') return;
        std::uint8_t b = 0;
        link.readByte(b);  // the box is silent: the read waits and keeps the window alive
        keysDuringRead = handlers.keys;
    };
    host.duringKeepAlive = [&] {
        form.keyTyped('x');
        EXPECT_TRUE(form.keepingAlive());
    };
    form.keyTyped('r');
    EXPECT_EQ(keysDuringRead, "r");  // none reached the handler inside the read
    EXPECT_EQ(host.due, 0);          // due at once, for the loop proper
    host.duringKeepAlive = nullptr;
    form.keyTyped('y');  // a later key comes after the held ones
    ASSERT_GE(handlers.keys.size(), 3u);
    EXPECT_EQ(handlers.keys.substr(0, 2), "rx");
    EXPECT_EQ(handlers.keys.back(), 'y');

    // The user's close inside a read's wait lets the port go at once.
    host.duringKeepAlive = [&] { form.userClose(); };
    form.keyTyped('r');
    EXPECT_TRUE(form.closedDuringHandler());
    EXPECT_TRUE(link.abandoned());
    EXPECT_EQ(host.due, std::nullopt);
}

TEST(DueTimers, ALateTimerDoesNotCatchUpAndTheEarliestFiresFirst) {
    using shell::FormTimer;
    shell::DueTimers timers;
    timers.start(FormTimer::Timer1, 1000, 0);
    timers.start(FormTimer::IdleDrain, 50, 0);
    timers.start(FormTimer::ProgressHold, 100, 0);
    EXPECT_EQ(timers.take(49), std::nullopt);
    EXPECT_EQ(timers.take(50), FormTimer::IdleDrain);
    EXPECT_EQ(timers.nextDueMs(), 100);
    // Late: the earliest due fires first (the drain before the hold timer, due at the same time),
    // each once; the hold timer, a single shot, is gone once it fired.
    EXPECT_EQ(timers.take(1000), FormTimer::IdleDrain);
    EXPECT_EQ(timers.take(1000), FormTimer::ProgressHold);
    EXPECT_EQ(timers.take(1000), FormTimer::Timer1);
    EXPECT_EQ(timers.take(1000), std::nullopt);
    EXPECT_FALSE(timers.running(FormTimer::ProgressHold));
    // The drain came late: it is next due a period after it fired, not at its missed times.
    EXPECT_EQ(timers.nextDueMs(), 1050);
    EXPECT_EQ(timers.nextDueMs(FormTimer::IdleDrain), 2000);
    // A timer held back (Timer1 inside its own handler) stays due.
    EXPECT_EQ(timers.take(2000, FormTimer::Timer1), FormTimer::IdleDrain);
    EXPECT_EQ(timers.take(2000), FormTimer::Timer1);
}

}  // namespace
