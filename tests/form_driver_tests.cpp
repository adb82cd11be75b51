// The window's event rules, which every platform's window follows: no tick inside a tick, the user's
// close during a handler lets the port go, a closed window takes no more events, Timer1 restarts
// only when its interval changes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "window/form_driver.h"
#include "runtime/run_error.h"
#include "sim/virtual_link.h"

namespace {

struct Host : shell::FormHost {
    std::vector<std::string> calls;
    void startTimer1(int ms) override { calls.push_back("start " + std::to_string(ms)); }
    void stopTimer1() override { calls.push_back("stop"); }
    void windowClosed() override { calls.push_back("closed"); }
};

struct Window : shell::Window {
    std::vector<std::string> shown;
    void appendLog(std::string_view line) override { shown.emplace_back(line); }
    void setLabel4(std::string_view) override {}
    void setProgressBar1(int) override {}
    void setProgressBar2(int) override {}
    void setAnimate1Playing(bool) override {}
    void showMessage(std::string_view text) override { shown.emplace_back(text); }
    bool askYesNo(std::string_view) override { return true; }
    void showInformation(std::string_view text) override { shown.emplace_back(text); }
    void showError(std::string_view text) override { shown.push_back("error: " + std::string(text)); }
    void close() override {}
    void serviceEvents() override {}
    void setTimer1Interval(int) override {}
    int timer1Interval() const override { return 0; }
};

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

struct Form {
    sim::VirtualLink link;
    Window window;
    Host host;
    Handlers handlers;
    shell::FormDriver driver{window, link, host};
    Form() {
        link.open();
        driver.attach(handlers);
    }
};

TEST(FormDriver, TicksNeverNestButKeysReachTheHandlerWhileATickLetsEventsRun) {
    Form f;
    f.driver.setTimer1Interval(1000);
    bool nestedDelivered = true;
    f.handlers.onTick = [&] {
        // The handler lets events run (after a block): a tick that fell due is not delivered, a key is.
        nestedDelivered = f.driver.timer1Tick();
        f.driver.keyTyped('k');
        EXPECT_TRUE(f.driver.inTick());
        EXPECT_TRUE(f.driver.handlerRunning());
    };
    EXPECT_TRUE(f.driver.timer1Tick());
    EXPECT_FALSE(nestedDelivered);
    EXPECT_EQ(f.handlers.ticks, 1);
    EXPECT_EQ(f.handlers.keys, "k");
    EXPECT_FALSE(f.driver.handlerRunning());
    // A tick of a stopped timer (one already queued by the platform) is not delivered either.
    f.driver.setTimer1Interval(0);
    EXPECT_FALSE(f.driver.timer1Tick());
}

TEST(FormDriver, TheUserClosingDuringAHandlerLetsThePortGoAndTheHandlerFinishesItsSteps) {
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
    f.driver.timer1Tick();
    EXPECT_TRUE(stepsAfterClose);
    EXPECT_TRUE(f.driver.closed());
    EXPECT_TRUE(f.driver.closedByUser());
    EXPECT_TRUE(f.driver.closedDuringHandler());
    EXPECT_TRUE(f.link.abandoned());
    EXPECT_EQ(f.host.calls, (std::vector<std::string>{"start 1000", "stop", "closed"}));
    // Closed: no more events.
    f.driver.keyTyped('x');
    EXPECT_FALSE(f.driver.timer1Tick());
    EXPECT_EQ(f.handlers.keys, "");
    EXPECT_EQ(f.driver.timer1Interval(), 0);
}

TEST(FormDriver, TheUserClosingAnIdleWindowKeepsThePortAndClosesOnce) {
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

TEST(FormDriver, Timer1RestartsOnlyWhenItsIntervalChanges) {
    Form f;
    f.driver.setTimer1Interval(1000);
    f.driver.setTimer1Interval(1000);  // already running at that interval: the next tick is not put off
    f.driver.setTimer1Interval(0);
    f.driver.setTimer1Interval(500);
    f.driver.close();
    f.driver.setTimer1Interval(1000);  // a closed window's timer stays stopped
    EXPECT_EQ(f.host.calls, (std::vector<std::string>{"start 1000", "stop", "start 500", "stop", "closed"}));
}

TEST(FormDriver, AnErrorThatEscapesAHandlerIsShownAndTheWindowGoesOn) {
    Form f;
    f.handlers.onKey = [](char) { throw shell::RunError("File not found"); };
    f.driver.keyTyped('a');
    EXPECT_EQ(f.window.shown, (std::vector<std::string>{"error: File not found."}));
    EXPECT_FALSE(f.driver.handlerRunning());
    EXPECT_FALSE(f.driver.closed());
    f.handlers.onKey = nullptr;
    f.driver.keyTyped('b');
    EXPECT_EQ(f.handlers.keys, "ab");
}

}  // namespace
