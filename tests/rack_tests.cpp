// The rack's parts that are plain C++: the rack file, and the screen's rows as the positions'
// events and ends make them, with the rack's exit status.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "record/exit_status.h"
#include "rack/rack_file.h"
#include "rack/rack_run.h"
#include "rack/rack_screen.h"

namespace {

using shell::PositionState;
using shell::RackPosition;
using namespace shell::exit_status;

// These folders are the only ones parse treats as existing, so 'box9' is an unknown folder while
// 'box 3' and the absolute path are accepted.
const std::set<std::string> kFolders = {"box1", "box2", "box 3", "/srv/line/box4"};

// 'rack.txt' is the name that each parse error begins with.
shell::RackFile parse(std::string_view text) {
    return shell::parseRackFile(text, "rack.txt", [](const std::string& folder) { return kFolders.contains(folder); });
}

TEST(RackFile, PositionsInTheFilesOrder) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<RackPosition> positions;
    };
    const std::vector<Case> cases = {
        {"one line", "box1 /dev/ttyUSB0\n", {{"box1", "/dev/ttyUSB0", 1}}},
        {"no line end at the end, blanks and tabs", "  box1\t /dev/ttyUSB0  ", {{"box1", "/dev/ttyUSB0", 1}}},
        {"comments and blank lines keep the line numbers",
         "# the left rack\n\nbox1 COM5\n   # box2 COM6\n\t\nbox2 COM7\n",
         {{"box1", "COM5", 3}, {"box2", "COM7", 6}}},
        {"CR LF line ends and a byte-order mark", "\xEF\xBB\xBF" "box1 COM5\r\nbox2 COM6\r\n",
         {{"box1", "COM5", 1}, {"box2", "COM6", 2}}},
        {"a folder with blanks: the port is the last word", "box 3 \\\\.\\COM12\n", {{"box 3", "\\\\.\\COM12", 1}}},
        {"an absolute folder", "/srv/line/box4 /dev/ttyS1\n", {{"/srv/line/box4", "/dev/ttyS1", 1}}},
    };
    for (const Case& c : cases) {
        const shell::RackFile file = parse(c.text);
        // When parsing fails, the variant holds the error text, which is printed with the case
        // name.
        ASSERT_TRUE(std::holds_alternative<std::vector<RackPosition>>(file)) << c.name << ": " << std::get<std::string>(file);
        EXPECT_EQ(std::get<std::vector<RackPosition>>(file), c.positions) << c.name;
    }
}

// A duplicate port names both its line and the earlier one. A file with no position at all is an
// error even when it holds comments, and that error carries no line number.
TEST(RackFile, AWrongLineIsAnErrorNamingIt) {
    const std::pair<std::string, std::string> cases[] = {
        {"box1\n", "rack.txt, line 1: give the folder and the port (FOLDER PORT), not just 'box1'"},
        {"# ok\nbox1 COM5\n/dev/ttyUSB0\n", "rack.txt, line 3: give the folder and the port (FOLDER PORT), not just '/dev/ttyUSB0'"},
        {"box9 COM5\n", "rack.txt, line 1: no such folder: 'box9'"},
        {"box1 COM5\n\nbox2 COM5\n", "rack.txt, line 3: the port COM5 is already on line 1"},
        {"", "rack.txt: no box positions (a line FOLDER PORT for each)"},
        {"# nothing but comments\n\n", "rack.txt: no box positions (a line FOLDER PORT for each)"},
    };
    for (const auto& [text, error] : cases) {
        const shell::RackFile file = parse(text);
        ASSERT_TRUE(std::holds_alternative<std::string>(file)) << text;
        EXPECT_EQ(std::get<std::string>(file), error);
    }
}

// What a position's program says, as the screen model takes it.
struct Step {
    // Only StopEnd passes true to runEnded, which marks an end that follows a stop request.
    enum Kind { Start, Event, End, StopEnd } kind;
    std::string event;  // an event line (Event)
    shell::RunEnd end = {};
};
Step start() { return {Step::Start, {}}; }
Step said(std::string line) { return {Step::Event, std::move(line)}; }
// A crash text makes the screen count the run as failed. In the crash case below, ends(0, ...)
// still gives last status 3.
Step ends(int status, std::string crash = {}) { return {Step::End, {}, {status, std::move(crash)}}; }
Step stoppedEnds(int status) { return {Step::StopEnd, {}, {status, {}}}; }

const std::string kStarted = R"({"event":"started","ms":0,"program":"downloader","version":"3.3","port":"COM5"})";
const std::string kIdentify = R"({"event":"step","ms":900,"step":"identify"})";
const std::string kBox = R"({"event":"box","ms":950,"box":{"model":"1.2","box_text":"OUI 0 1; model 1.2"}})";
const std::string kCheck = R"({"event":"step","ms":951,"step":"check"})";
const std::string kUpload = R"({"event":"step","ms":1000,"step":"upload"})";
// Builds a progress event for a 102400-byte image of 100 blocks. Blocks are bytes / 1024, so
// progress(1000, 10240) reports 10 of 100 blocks at ms 1000.
std::string progress(int ms, int bytes, int retries = 0) {
    return R"({"event":"progress","ms":)" + std::to_string(ms) + R"(,"bytes":)" + std::to_string(bytes) +
           R"(,"bytes_total":102400,"blocks":)" + std::to_string(bytes / 1024) +
           R"(,"blocks_total":100,"retries":)" + std::to_string(retries) + "}";
}
const std::string kFlash = R"({"event":"step","ms":9000,"step":"flash"})";
// The status appears both at the top and in the result. The screen shows the deciding line as
// lastText, and the 'failed in the upload' case shows its leading blanks are dropped.
std::string endEvent(int status, const std::string& line) {
    return R"({"event":"end","ms":9900,"status":)" + std::to_string(status) +
           R"(,"result":{"status":)" + std::to_string(status) + R"(,"deciding_line":")" + line + R"("}})";
}

// This is what the first row should hold after the steps, along with the screen's exit status and
// the change line written for that row.
struct RowCase {
    const char* name;
    std::vector<Step> steps;
    PositionState state;
    std::string model;
    std::optional<int> lastStatus;
    std::string lastText;
    int done, failed;
    int exitStatus;
    std::string changeLine;
};

TEST(RackScreen, EventsAndEndsMakeTheRow) {
    // ends(7) with no end event still gives refused, and exit status 7 passes through unchanged. A
    // port that cannot open counts no box but gives kPort. A stop while waiting counts nothing and
    // keeps kSuccess, while a stop after progress counts a failure and gives kStopped. In the
    // loop, a new start clears the model but keeps the last status, and the middle failure decides
    // the exit status.
    const std::vector<RowCase> cases = {
        {"a program just started waits for a box", {start(), said(kStarted)}, PositionState::Waiting, "", {}, "", 0, 0,
         kSuccess, "box1 COM5: waiting for a box"},
        {"the box answered and said its model", {start(), said(kStarted), said(kIdentify), said(kBox), said(kCheck)},
         PositionState::Checking, "1.2", {}, "", 0, 0, kSuccess, "box1 COM5: checking, model 1.2"},
        {"blocks going", {start(), said(kStarted), said(kIdentify), said(kBox), said(kUpload), said(progress(1000, 10240))},
         PositionState::Sending, "1.2", {}, "", 0, 0, kSuccess, "box1 COM5: sending, model 1.2"},
        {"the flash written", {start(), said(kIdentify), said(kBox), said(progress(1000, 102400)), said(kFlash)},
         PositionState::WritingFlash, "1.2", {}, "", 0, 0, kSuccess, "box1 COM5: writing flash, model 1.2"},
        {"done", {start(), said(kIdentify), said(kBox), said(kFlash), said(endEvent(0, "Please Turn Off and On the STB set !!!")), ends(0)},
         PositionState::Done, "1.2", 0, "Please Turn Off and On the STB set !!!", 1, 0, kSuccess,
         "box1 COM5: done, model 1.2 (status 0: Please Turn Off and On the STB set !!!)"},
        {"refused", {start(), said(kIdentify), said(kBox), said(endEvent(1, "Invalid Model Code !!")), ends(1)},
         PositionState::Refused, "1.2", 1, "Invalid Model Code !!", 0, 1, kRefused,
         "box1 COM5: refused, model 1.2 (status 1: Invalid Model Code !!)"},
        {"already this software", {start(), said(kIdentify), said(kBox), ends(7)}, PositionState::Refused, "1.2", 7, "",
         0, 1, 7, "box1 COM5: refused, model 1.2 (status 7)"},
        {"failed in the upload", {start(), said(kIdentify), said(kBox), said(progress(1000, 20480, 3)),
                                  said(endEvent(3, "  DownLoad Fail !!")), ends(3)},
         PositionState::Failed, "1.2", 3, "DownLoad Fail !!", 0, 1, kFailed,
         "box1 COM5: failed, model 1.2 (status 3: DownLoad Fail !!)"},
        {"the port cannot be opened: no box counted, its status kept", {start(), ends(4)}, PositionState::Failed, "", 4,
         "", 0, 0, kPort, "box1 COM5: failed (status 4)"},
        {"the program crashed in the upload",
         {start(), said(kIdentify), said(progress(1000, 20480)), ends(0, "the program crashed (signal 11)")},
         PositionState::Failed, "", 3, "the program crashed (signal 11)", 0, 1, kFailed,
         "box1 COM5: failed (status 3: the program crashed (signal 11))"},
        {"a line that is no event is left alone", {start(), said("not json"), said(R"({"no":"event"})")},
         PositionState::Waiting, "", {}, "", 0, 0, kSuccess, "box1 COM5: waiting for a box"},
        {"stopped while waiting: no attempt, nothing counted", {start(), said(kStarted), stoppedEnds(5)},
         PositionState::Stopped, "", {}, "", 0, 0, kSuccess, "box1 COM5: stopped"},
        {"stopped in the upload: counted", {start(), said(kIdentify), said(kBox), said(progress(1000, 10240)), stoppedEnds(5)},
         PositionState::Stopped, "1.2", 5, "", 0, 1, kStopped, "box1 COM5: stopped, model 1.2"},
        {"the loop: done, failed, done, then waiting again with the last ending kept",
         {start(), said(kIdentify), said(kBox), ends(0), start(), said(kIdentify), said(kBox), ends(3), start(),
          said(kIdentify), said(kBox), ends(0), start()},
         PositionState::Waiting, "", 0, "", 2, 1, kFailed, "box1 COM5: waiting for a box"},
    };
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh one-position screen, so counts never carry from one case into the
        // next.
        shell::RackScreen screen({{"box1", "COM5", 1}});
        for (const Step& step : c.steps) {
            switch (step.kind) {
            case Step::Start: screen.runStarted(0); break;
            case Step::Event:
                // A line that parseRunEvent does not turn into an event never reaches the screen.
                if (const auto event = shell::parseRunEvent(step.event)) screen.event(0, *event);
                break;
            case Step::End: screen.runEnded(0, step.end, false); break;
            case Step::StopEnd: screen.runEnded(0, step.end, true); break;
            }
        }
        const shell::RackRow& row = screen.rows()[0];
        EXPECT_EQ(row.state, c.state);
        EXPECT_EQ(row.model, c.model);
        EXPECT_EQ(row.lastStatus, c.lastStatus);
        EXPECT_EQ(row.lastText, c.lastText);
        EXPECT_EQ(row.done, c.done);
        EXPECT_EQ(row.failed, c.failed);
        // The exit status depends on every run the row has had, not only the last one.
        EXPECT_EQ(screen.exitStatus(), c.exitStatus);
        EXPECT_EQ(shell::changeLine(row), c.changeLine);
    }
}

// The first position in the file's order that did not succeed gives the status, not the first in time.
TEST(RackScreen, TheExitStatusIsTheFirstPositionsThatFailed) {
    // Runs end in the order 2, 0, 1 with statuses 3, 0, 1. Position 0 succeeded, so position 1's
    // refusal decides, even though position 2 failed first.
    shell::RackScreen screen({{"box1", "COM5", 1}, {"box2", "COM6", 2}, {"box3", "COM7", 3}});
    for (std::size_t i = 0; i < 3; ++i) screen.runStarted(i);
    screen.runEnded(2, {3, {}}, false);
    screen.runEnded(0, {0, {}}, false);
    screen.runEnded(1, {1, {}}, false);
    EXPECT_EQ(screen.exitStatus(), kRefused);
    // runEnded is called here without runStarted; two zero statuses still give kSuccess.
    shell::RackScreen allDone({{"box1", "COM5", 1}, {"box2", "COM6", 2}});
    allDone.runEnded(0, {0, {}}, false);
    allDone.runEnded(1, {0, {}}, false);
    EXPECT_EQ(allDone.exitStatus(), kSuccess);
}

// The rows as text: a heading, then each row with its bar, per cent, rate and time left; cut to
// the width; the colours only where asked; the totals.
TEST(RackScreen, RowsAsText) {
    shell::RackScreen screen({{"box1", "/dev/ttyUSB0", 1}, {"box2", "/dev/ttyUSB1", 2}});
    screen.runStarted(0);
    screen.runStarted(1);
    for (const std::string& line : {kIdentify, kBox, progress(1000, 10240), progress(2000, 51200)})
        screen.event(0, *shell::parseRunEvent(line));
    screen.event(1, *shell::parseRunEvent(kIdentify));
    screen.runEnded(1, {1, {}}, false);

    // The third option is the width lines are cut to, as the 50-wide check below shows. Turning on
    // both leading flags brings in the escape sequences.
    const std::vector<std::string> plain = shell::screenLines(screen, {false, false, 200});
    ASSERT_EQ(plain.size(), 3u);
    EXPECT_TRUE(plain[0].starts_with("PORT          FOLDER  STATE              MODEL    PROGRESS")) << plain[0];
    // box1 is at 51200 of 102400 bytes, which gives 50 % and ten of twenty bar marks. It got 40960
    // bytes between ms 1000 and 2000, which is 40.0 KiB/s. The remaining 51200 bytes take 1.25 s
    // at that rate, shown as 0:02.
    EXPECT_EQ(plain[1], "/dev/ttyUSB0  box1    sending            1.2      [##########..........]  50 %   40.0 KiB/s"
                        "  0:02 left");
    // The last ending in its column, past the room of the progress.
    EXPECT_EQ(plain[2], "/dev/ttyUSB1  box2    refused" + std::string(75, ' ') + "status 1");
    // The ending's text starts exactly at the LAST heading's column.
    EXPECT_EQ(plain[2].find("status 1"), plain[0].find("LAST"));
    // With both flags off, no line contains an escape character.
    for (const std::string& line : plain) EXPECT_EQ(line.find('\x1b'), std::string::npos);

    const std::vector<std::string> coloured = shell::screenLines(screen, {true, true, 200});
    EXPECT_NE(coloured[1].find("\x1b[36msending"), std::string::npos) << coloured[1];
    EXPECT_NE(coloured[2].find("\x1b[33mstatus 1\x1b[0m"), std::string::npos) << coloured[2];
    // The totals are found in coloured[2], as part of that line.
    EXPECT_NE(coloured[2].find("0 done, 1 failed"), std::string::npos) << coloured[2];

    // Every line, the heading included, is cut to the 50 columns asked for.
    for (const std::string& line : shell::screenLines(screen, {false, false, 50})) EXPECT_LE(line.size(), 50u) << line;
    // box1 has not ended, so it is busy. box2's refusal counts as a failed box.
    EXPECT_EQ(shell::totalsLine(screen, false), "2 positions: 1 busy, 0 waiting; boxes 0 done, 1 failed");
}

// The options are those of the headless run with events written to '-'. The folder comes after
// '--', so a folder starting with a dash, like '-odd', stays in the last place.
TEST(Rack, EachPositionsProgramIsTheHeadlessRunWithItsEvents) {
    shell::Options options;
    EXPECT_EQ(shell::positionArguments({"/srv/box1", "COM5", 1}, options),
              (std::vector<std::string>{"--headless", "--events", "-", "--port", "COM5", "--", "/srv/box1"}));
    // A non-default mismatch setting adds its own option pair before '--'.
    options.onAddressMismatch = shell::OnAddressMismatch::Continue;
    EXPECT_EQ(shell::positionArguments({"-odd", "/dev/ttyUSB0", 1}, options),
              (std::vector<std::string>{"--headless", "--events", "-", "--port", "/dev/ttyUSB0", "--on-address-mismatch",
                                        "continue", "--", "-odd"}));
}



// A position's program as a script: the lines it writes, then its end; or, hung, nothing until it
// is stopped (then it ends as a stopped run does).
struct Script {
    std::vector<std::string> lines;
    shell::RunEnd end;
    bool hangs = false;
};

// Plays a Script as a position's process. wait returns the script's end, which readLine changes to
// kStopped when a hanging script is stopped.
class FakeProcess : public shell::PositionProcess {
public:
    explicit FakeProcess(Script script) : script_(std::move(script)) {}
    // Lines come out in order. After the last line, a hanging script blocks until stop is called
    // and then reports nullopt, like a stopped run that has ended.
    std::optional<std::string> readLine() override {
        if (next_ < script_.lines.size()) return script_.lines[next_++];
        if (script_.hangs) {
            std::unique_lock lock(mutex_);
            // The predicate also covers a stop that came before this wait began, so such a stop is
            // not missed.
            stopped_.wait(lock, [this] { return stop_; });
            script_.end = {kStopped, {}};
        }
        return std::nullopt;
    }
    shell::RunEnd wait() override { return script_.end; }
    void stop() override {
        std::lock_guard lock(mutex_);
        stop_ = true;
        stopped_.notify_all();
    }
    // Killing behaves the same as stopping, so a hung script ends with kStopped either way.
    void kill() override { stop(); }

private:
    Script script_;
    std::size_t next_ = 0;
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stop_ = false;
};

// Each position's scripts, one a run, in order; a stop is asked once `stopWhen` says so of the output.
class FakeHost : public shell::RackHost {
public:
    // Each port's queue is used up one script per start, in order.
    std::map<std::string, std::deque<Script>> scripts;  // by port
    std::function<bool(const std::string&)> stopWhen;
    std::string output;
    std::vector<std::vector<std::string>> started;

    // The port is arguments[4], the value after '--port' in positionArguments' order. A port whose
    // queue is empty gets a script that hangs, which is how COM7, and the fourth loop run, wait
    // until the stop.
    std::unique_ptr<shell::PositionProcess> start(const std::vector<std::string>& arguments,
                                                  const std::string& word) override {
        // The word must be the one readHiddenLine returns.
        EXPECT_EQ(word, "secret");
        std::lock_guard lock(mutex_);
        started.push_back(arguments);
        const std::string& port = arguments.at(4);
        std::deque<Script>& queue = scripts[port];
        if (queue.empty()) return std::make_unique<FakeProcess>(Script{{}, {}, true});
        Script script = queue.front();
        queue.pop_front();
        return std::make_unique<FakeProcess>(script);
    }
    std::optional<std::string> readHiddenLine(std::string_view, std::size_t) override { return "secret"; }
    // A stop is asked once the output written so far satisfies stopWhen. Without a stopWhen, no
    // stop is ever asked.
    bool stopAsked() override { return stopWhen && stopWhen(output); }
    std::int64_t nowMs() override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    // With no terminal, the rack writes change lines rather than redrawing a screen, which is what
    // the finds below look for.
    bool outputIsTerminal() override { return false; }
    std::size_t outputWidth() override { return 120; }
    void write(std::string_view text) override { output += text; }
    std::optional<std::string> readFile(const std::string&) override { return rackFile; }
    // Folders resolve to '/line/' plus the folder, as the expected first argument list shows.
    std::string folderOf(const std::string&, const std::string& folder) override { return "/line/" + folder; }
    bool isFolder(const std::string&) override { return true; }

    std::string rackFile;

private:
    std::mutex mutex_;
};

// A run that reaches the end with status 0, counted as done.
Script upgraded() {
    return {{kStarted, kIdentify, kBox, progress(1000, 102400), endEvent(0, "Please Turn Off and On the STB set !!!")},
            {0, {}}};
}

// Each port has its own script: COM5 succeeds, COM6 is refused, COM7 has no script and so hangs,
// and COM8 crashes after progress. The stop comes only once the other three have ended.
TEST(RackRun, APositionThatHangsHoldsNoOtherAndAStopEndsItThenTheTotals) {
    FakeHost host;
    host.rackFile = "box1 COM5\nbox2 COM6\nbox3 COM7\nbox4 COM8\n";
    host.scripts["COM5"] = {upgraded()};
    host.scripts["COM6"] = {{{kStarted, kIdentify, kBox, endEvent(1, "Invalid Model Code !!")}, {1, {}}}};
    // COM7: no script, its program hangs until it is stopped.
    host.scripts["COM8"] = {{{kStarted, kIdentify, progress(1000, 10240)}, {0, "the program crashed (signal 11)"}}};
    host.stopWhen = [](const std::string& out) {
        return out.find("box1 COM5: done") != std::string::npos && out.find("box2 COM6: refused") != std::string::npos &&
               out.find("box4 COM8: failed") != std::string::npos;
    };
    shell::Options options;
    options.rack = "rack.txt";
    // box2 is the first position in file order that did not succeed, so the result is refused.
    EXPECT_EQ(shell::runRack("downloader", shell::Generation::Current, options, host), kRefused);
    EXPECT_NE(host.output.find("box3 COM7: waiting for a box\n"), std::string::npos) << host.output;
    EXPECT_NE(host.output.find("box3 COM7: stopped\n"), std::string::npos) << host.output;
    EXPECT_NE(host.output.find("box4 COM8: failed (status 3: the program crashed (signal 11))\n"), std::string::npos)
        << host.output;
    // The totals come last. COM7 was stopped while waiting, so it counts neither done nor failed.
    EXPECT_TRUE(host.output.ends_with("4 positions: 0 busy, 0 waiting; boxes 1 done, 2 failed\n")) << host.output;
    ASSERT_EQ(host.started.size(), 4u);
    EXPECT_EQ(host.started[0], (std::vector<std::string>{"--headless", "--events", "-", "--port", "COM5", "--", "/line/box1"}));
}

TEST(RackRun, WithLoopAPositionTakesTheNextBoxUntilStopped) {
    FakeHost host;
    host.rackFile = "box1 COM5\n";
    Script failed{{kStarted, kIdentify, kBox, progress(1000, 10240), endEvent(3, "  DownLoad Fail !!")}, {3, {}}};
    // After these three runs the queue is empty, so the fourth start hangs until the stop.
    host.scripts["COM5"] = {upgraded(), failed, upgraded()};
    host.stopWhen = [](const std::string& out) { return out.find("boxes 2 done, 1 failed") != std::string::npos; };
    shell::Options options;
    options.rack = "rack.txt";
    options.loop = true;
    // The one failure among the three runs decides the exit status.
    EXPECT_EQ(shell::runRack("downloader", shell::Generation::Current, options, host), kFailed);
    // Each ending is said before the position waits again; the fourth program waits and is stopped.
    EXPECT_NE(host.output.find("box1 COM5: failed, model 1.2 (status 3: DownLoad Fail !!); boxes 1 done, 1 failed\n"),
              std::string::npos)
        << host.output;
    // The stopped waiting run adds nothing to the counts.
    EXPECT_NE(host.output.find("box1 COM5: stopped; boxes 2 done, 1 failed\n"), std::string::npos) << host.output;
    EXPECT_EQ(host.started.size(), 4u);
}

// The rack file's line has no port, so parsing fails before any position's program starts.
TEST(RackRun, AWrongRackFileOrNoWordIsAUsageError) {
    FakeHost host;
    host.rackFile = "box1\n";
    shell::Options options;
    options.rack = "rack.txt";
    testing::internal::CaptureStderr();
    // The parse error goes to standard error, prefixed with the program name.
    EXPECT_EQ(shell::runRack("downloader", shell::Generation::Current, options, host), kUsage);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "downloader: rack.txt, line 1: give the folder and the port (FOLDER PORT), not just 'box1'\n");
    EXPECT_TRUE(host.started.empty());
}

}  // namespace
