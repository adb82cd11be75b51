// The FormHost contract: what every host of the Form does alike, one table of cases run on each
// host (the virtual desk, the headless host, the Qt window offscreen, the Win32 window under Wine). A host
// turns its events into the Form's calls and runs the Form's timers when they are due; the cases
// watch the handlers, the log and the boxes through the host's own event loop.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "current/downloader.h"
#include "record/console_mirror.h"
#include "runtime/run_error.h"
#include "sim/virtual_link.h"
#include "window/form.h"

namespace form_host_contract {

struct ShownBox {
    shell::BoxKind kind;
    std::string text;
};

// One host under test, around a Form on a simulated link (opened), nothing mirrored to the console.
class HostUnderTest {
public:
    virtual ~HostUnderTest() = default;
    virtual shell::Form& form() = 0;
    sim::VirtualLink& link() { return static_cast<sim::VirtualLink&>(form().link()); }
    // The window is built (FormCreate runs) and shown.
    virtual void create() = 0;
    // Characters typed into the log, as the platform's keyboard brings them.
    virtual void type(std::string_view keys) = 0;
    // Runs the host's event loop until pred holds; false when limitMs passed first (only a guard
    // against a hang: the desk and the headless host count it on their virtual clock).
    virtual bool runUntil(const std::function<bool()>& pred, int limitMs = 5000) = 0;
    // The lines the log shows.
    virtual std::vector<std::string> log() = 0;
    // The boxes shown so far, in order; each is answered with OK or Yes (after holdMs on a real
    // screen).
    virtual std::vector<ShownBox> boxes() = 0;
    // What Label4 shows; nothing on a host that shows no progress (headless).
    virtual std::optional<std::string> byteCounts() = 0;
    // The window shows on the screen (on the desk and headless: built and not closed).
    virtual bool visible() = 0;
};

// A host of the downloader's window; its boxes stay open holdMs before they are answered.
using MakeHost = std::function<std::unique_ptr<HostUnderTest>(int holdMs)>;

// Handlers that a case fills in.
struct ScriptedHandlers : shell::FormHandlers {
    std::function<void()> onCreate = [] {};
    std::function<void(char)> onKey = [](char) {};
    std::function<void()> onTick = [] {};
    std::string keys;
    void FormCreate() override { onCreate(); }
    void RxMemoKeyPress(char key) override {
        keys += key;
        onKey(key);
    }
    void Timer1Timer() override { onTick(); }
};

inline const std::vector<std::string> kStartUpLines = {
    "WARNING !!! --- Check DOWNLOAD ADDRESS",
    "WARNING !!! --- If This is incorrect,Exit the download program NOW!!!",
    "WARNING !!! --- And modify the download address of the  include file(./inc/XXXX.inc).",
    "  ",
    "WARNING !!! --- DONOT TURN OFF THE Set-Top Box(QRV) until it is finished!!!!",
    std::string(73, '-'),
    " <<< DIRECTIONS >>> ",
    " 0. First, check Your serial cable and COM1 port.",
    " 1. Now, type the download mode in this box.",
    "    It is not displayed.",
    " 2. Lastly, turn on the Set-Top Box(QRV).",
    " 3. Wait for complete.",
    std::string(73, '-'),
};

struct Case {
    const char* name;
    std::function<void(const MakeHost&)> run;
};

inline std::vector<Case> cases() {
    return {
        {"the downloader starts up with its lines and byte counts and mirrors the log",
         [](const MakeHost& make) {
             auto host = make(0);
             current::Downloader handlers(host->form(), host->form().link());
             host->form().attach(handlers);
             host->form().setConsoleMirror(true);
             testing::internal::CaptureStdout();
             host->create();
             EXPECT_TRUE(shell::consoleWritten(std::chrono::seconds(10)));  // the mirror writes on its own thread
             const std::string mirrored = testing::internal::GetCapturedStdout();
             EXPECT_EQ(host->log(), kStartUpLines);
             std::string expected;
             for (const auto& line : kStartUpLines) expected += line + "\n";
             EXPECT_EQ(mirrored, expected);
             if (const auto byteCounts = host->byteCounts()) {
                EXPECT_EQ(*byteCounts, "( 0 / 0 )");
            }
             EXPECT_GT(host->form().timer1Interval(), 0);
             EXPECT_EQ(host->form().timer1Interval(), 1000);
             EXPECT_TRUE(host->boxes().empty());
             EXPECT_TRUE(host->visible());
             host->form().close();
         }},
        {"an error that escapes a handler is shown with its full stop and the window goes on",
         [](const MakeHost& make) {
             struct Thrown {
                 const char* thrown;
                 const char* shown;
             };
             for (const Thrown c : {Thrown{"File not found", "File not found."},
                                    Thrown{"'0x' is not a valid integer value", "'0x' is not a valid integer value."},
                                    Thrown{"Stop.", "Stop."}, Thrown{"Halt!", "Halt!"}}) {
                 SCOPED_TRACE(c.thrown);
                 auto host = make(0);
                 ScriptedHandlers handlers;
                 handlers.onCreate = [&] { host->form().setTimer1Interval(1000); };
                 handlers.onKey = [&](char) {
                     host->form().appendLog("before the error");
                     throw shell::RunError(c.thrown);
                 };
                 host->form().attach(handlers);
                 host->create();
                 host->type("q");
                 EXPECT_TRUE(host->runUntil([&] { return !host->boxes().empty() && !host->form().handlerRunning(); }));
                 const std::vector<ShownBox> boxes = host->boxes();
                 ASSERT_EQ(boxes.size(), 1u);
                 EXPECT_EQ(boxes[0].text, c.shown);
                 EXPECT_EQ(boxes[0].kind, shell::BoxKind::Error);
                 EXPECT_EQ(host->log(), std::vector<std::string>{"before the error"});
                 EXPECT_FALSE(host->form().closed());
                 EXPECT_GT(host->form().timer1Interval(), 0);
                 host->form().close();
             }
         }},
        {"typed characters reach the key handler once each, and a closed window takes none",
         [](const MakeHost& make) {
             auto host = make(0);
             ScriptedHandlers handlers;
             host->form().attach(handlers);
             host->create();
             host->form().appendLog("a line");
             host->type("ab1 X");
             host->type("cd\r\x1b");
             EXPECT_TRUE(host->runUntil([&] { return handlers.keys.size() >= 9; }));
             EXPECT_EQ(handlers.keys, std::string("ab1 Xcd\r\x1b"));
             EXPECT_EQ(host->log(), std::vector<std::string>{"a line"});  // the log takes no text

             host->form().close();
             host->type("zz");
             host->runUntil([] { return false; }, 50);
             EXPECT_EQ(handlers.keys, std::string("ab1 Xcd\r\x1b"));
         }},
        {"ticks never nest, not even while a tick's message box is open",
         [](const MakeHost& make) {
             auto host = make(200);
             ScriptedHandlers handlers;
             int ticks = 0, depth = 0, deepest = 0;
             handlers.onCreate = [&] { host->form().setTimer1Interval(10); };
             handlers.onTick = [&] {
                 ++ticks;
                 deepest = std::max(deepest, ++depth);
                 if (ticks == 1) {
                     host->form().setTimer1Interval(20);  // started afresh inside the tick
                     host->form().showMessage("held open for many tick periods");
                 }
                 --depth;
             };
             host->form().attach(handlers);
             host->create();
             ASSERT_TRUE(host->runUntil([&] { return ticks >= 3; }));
             EXPECT_EQ(deepest, 1);
             EXPECT_EQ(host->boxes().size(), 1u);
             host->form().close();
         }},
        {"a handler that closes the window finishes, and then no tick comes",
         [](const MakeHost& make) {
             auto host = make(0);
             ScriptedHandlers handlers;
             int ticks = 0;
             bool finished = false;
             handlers.onCreate = [&] { host->form().setTimer1Interval(10); };
             handlers.onTick = [&] {
                 if (++ticks < 2) return;
                 host->form().close();
                 host->form().setTimer1Interval(10);  // too late: a closed window starts nothing
                 finished = true;
             };
             host->form().attach(handlers);
             host->create();
             EXPECT_TRUE(host->runUntil([&] { return host->form().closed(); }, 10'000));
             EXPECT_EQ(ticks, 2);
             EXPECT_TRUE(finished);
             EXPECT_TRUE(host->form().closed());
             EXPECT_FALSE(host->visible());
             EXPECT_EQ(host->form().timer1Interval(), 0);
             host->runUntil([] { return false; }, 50);
             EXPECT_EQ(ticks, 2);
         }},
        {"what a handler sent leaves for the line once the event loop runs",
         [](const MakeHost& make) {
             auto host = make(0);
             ScriptedHandlers handlers;
             handlers.onKey = [&](char) {
                 host->form().link().sendText("PC");
                 host->form().link().sendByte(0x1F);
             };
             host->form().attach(handlers);
             host->create();
             host->type("k");
             const std::vector<std::uint8_t> expected{'P', 'C', 0x1F};
             EXPECT_TRUE(host->runUntil([&] { return host->link().sent() == expected; }));
             EXPECT_EQ(host->link().sent(), expected);
             host->form().close();
         }},
    };
}

// Runs every case on the host that make builds.
inline void runCases(const MakeHost& make) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        c.run(make);
    }
}

}  // namespace form_host_contract
