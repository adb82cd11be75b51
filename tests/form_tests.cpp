// The window's event rules, which every platform's window follows: no tick inside a tick, the user's
// close during a handler lets the port go, a closed window takes no more events, Timer1 restarts
// only when its interval changes.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "window/form.h"
#include "window/repeating_timer.h"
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

// A Windows timer as the Win32 window uses it for the Form's due times: it repeats at the delay it
// was set to, on its own beat, and its message is taken `late` ms after each beat.
struct SystemTimer {
    shell::RepeatingTimerPlan plan;
    std::optional<std::int64_t> nextMs;  // its next beat, while set
    std::int64_t periodMs = 0;
    int sets = 0, kills = 0;
    void told(std::optional<std::int64_t> atMs, std::int64_t nowMs) {
        const shell::RepeatingTimerPlan::Decision d = plan.due(atMs, nowMs);
        if (d.step == shell::RepeatingTimerPlan::Step::Set) {
            ++sets;
            periodMs = d.delayMs;
            nextMs = nowMs + d.delayMs;
        } else if (d.step == shell::RepeatingTimerPlan::Step::Kill) {
            ++kills;
            nextMs.reset();
        }
    }
};

// Runs the Form's timers on the system timer until untilMs: at each firing its message is taken
// late(i) ms after the beat, every timer due is taken, and the timer is told the next due time.
// Fails where a firing found nothing due, or came kLateMs or more after the Form's due time (beyond
// what its message's own lateness explains).
int runOnSystemTimer(shell::DueTimers& timers, SystemTimer& timer, std::int64_t untilMs,
                     const std::function<std::int64_t(int)>& late) {
    timer.told(timers.nextDueMs(), 0);
    int firings = 0;
    while (timer.nextMs && *timer.nextMs <= untilMs) {
        const std::int64_t beat = *timer.nextMs;
        const std::int64_t now = beat + late(firings);
        const std::optional<std::int64_t> dueWas = timers.nextDueMs();
        EXPECT_TRUE(dueWas && beat >= *dueWas && beat < *dueWas + shell::RepeatingTimerPlan::kLateMs)
            << "beat " << beat << " for a due time of " << dueWas.value_or(-1);
        // Beats it missed while its message waited fold into this one.
        do timer.nextMs = *timer.nextMs + timer.periodMs;
        while (*timer.nextMs <= now);
        timer.plan.fired(now);
        bool ran = false;
        while (timers.take(now)) ran = true;
        EXPECT_TRUE(ran) << "a firing at " << now << " with nothing due";
        timer.told(timers.nextDueMs(), now);
        ++firings;
    }
    return firings;
}

TEST(RepeatingTimerPlan, APeriodicDueTimeSetsTheSystemTimerOnceAndItNeverComesEarly) {
    using shell::FormTimer;
    struct Case {
        const char* what;
        std::function<void(shell::DueTimers&)> start;
        std::function<std::int64_t(int)> late;
        int mostSets;
    };
    const std::vector<Case> cases = {
        {"the idle drain, taken at once", [](auto& t) { t.start(FormTimer::IdleDrain, 50, 0); },
         [](int) { return 0; }, 1},
        {"the idle drain, taken up to 15 ms late", [](auto& t) { t.start(FormTimer::IdleDrain, 50, 0); },
         [](int i) { return (i * 7) % 16; }, 1},
        // Timer1 at its own phase comes between two beats of the drain: set for it, for the rest of
        // the drain's period, and to the drain's beat again, three times a second.
        {"the drain and Timer1 of 1 s", [](auto& t) {
             t.start(FormTimer::IdleDrain, 50, 0);
             t.start(FormTimer::Timer1, 1000, 7);
         }, [](int i) { return i % 3; }, 3 * 10 + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        shell::DueTimers timers;
        c.start(timers);
        SystemTimer timer;
        const int firings = runOnSystemTimer(timers, timer, 10'000, c.late);
        EXPECT_GE(firings, 190);
        EXPECT_LE(timer.sets, c.mostSets);
        EXPECT_EQ(timer.kills, 0);
    }
}

TEST(RepeatingTimerPlan, ADueTimeSoonerOrLaterSetsItAgainAndNothingDueStopsIt) {
    shell::RepeatingTimerPlan plan;
    using Step = shell::RepeatingTimerPlan::Step;
    EXPECT_EQ(plan.due(std::nullopt, 0).step, Step::Leave);  // nothing runs, nothing to stop
    auto d = plan.due(50, 0);
    EXPECT_EQ(d.step, Step::Set);
    EXPECT_EQ(d.delayMs, 50);
    EXPECT_EQ(plan.due(50, 3).step, Step::Leave);
    // Sooner than its beat: set for the new time (the hold timer of the progress display).
    d = plan.due(20, 10);
    EXPECT_EQ(d.step, Step::Set);
    EXPECT_EQ(d.delayMs, 10);
    // It fired for 20, 4 ms late; the drain is next due at 50: the step from its beat.
    plan.fired(24);
    d = plan.due(50, 24);
    EXPECT_EQ(d.step, Step::Set);
    EXPECT_EQ(d.delayMs, 30);
    // Later than its beat by more than a tick: set again, for the time asked.
    d = plan.due(200, 30);
    EXPECT_EQ(d.step, Step::Set);
    EXPECT_EQ(d.delayMs, 170);
    // Sooner than the shortest delay a system timer takes: that delay.
    EXPECT_EQ(plan.due(31, 30).delayMs, shell::RepeatingTimerPlan::kShortestMs);
    EXPECT_EQ(plan.due(std::nullopt, 35).step, Step::Kill);
    EXPECT_FALSE(plan.running());
    EXPECT_EQ(plan.due(std::nullopt, 36).step, Step::Leave);
}

}  // namespace
