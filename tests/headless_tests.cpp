// The run without a window on the virtual clock: the real downloader on the headless host against
// the simulated box, through the same session as a window's (runSession), with the word typed from
// what standard input gave. Each way a run can end gives its exit status; a whole upgrade gives the
// window's log, the window's bytes on the line and one JSON line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "current/downloader.h"
#include "current/modes.h"
#include "legacy/legacy_downloader.h"
#include "current_test_files.h"
#include "keywords.h"
#include "protocol/failure_lines.h"
#include "record/console_mirror.h"
#include "record/sha256.h"
#include "sim/current_box.h"
#include "sim/legacy_box.h"
#include "sim/virtual_desk.h"
#include "sim/virtual_link.h"
#include "headless/headless_desktop.h"
#include "record/exit_status.h"
#include "headless/headless.h"
#include "rack/run_events.h"
#include "rack/upload_rate.h"

namespace {

using namespace current_test;
using namespace shell::exit_status;
using Lines = std::vector<std::string>;

const std::string kAppWord(config::kModeKeywords[2]);  // application software 1

// Time passes on the link's virtual clock; a stop is asked once `stopWhen` says so.
class VirtualWaits : public shell::HeadlessWaits {
public:
    sim::VirtualLink* link = nullptr;
    std::function<bool(sim::VirtualLink&)> stopWhen;

    bool stopNow = false;

    bool stopAsked() override { return stopNow || (link != nullptr && stopWhen && stopWhen(*link)); }
    void sleepFor(std::int64_t ms) override {
        link->advanceTo(link->nowMs() + ms);
    }
};

const shell::Program kDownloader{"downloader", shell::Generation::Current, "caption", "3.3",
                                 [](shell::Window& window, shell::SerialLink& link, shell::UpgradeNotes& notes) {
                                     return std::make_unique<current::Downloader>(window, link, notes);
                                 }};

struct HeadlessRun {
    int status = -1;
    Lines log;       // standard output
    std::string json;
    shell::Outcome outcome{};
    std::vector<std::uint8_t> sent;  // every byte the box was sent
    std::int64_t endedAtMs = 0;
    bool attempted = false;
};

// One headless session of downloader against `box`, the word as standard input gave it.
HeadlessRun runHeadless(sim::Box* box, const std::string& word, shell::HeadlessSettings settings = {},
                std::function<void(sim::VirtualLink&)> setUp = {}, std::function<bool(sim::VirtualLink&)> stopWhen = {}) {
    VirtualWaits waits;
    waits.stopWhen = std::move(stopWhen);
    std::ostringstream json;
    shell::HeadlessDesktop desktop(
        [&]() -> std::unique_ptr<shell::SerialLink> {
            auto link = std::make_unique<sim::VirtualLink>(box);
            if (setUp) setUp(*link);
            waits.link = link.get();
            return link;
        },
        waits, settings, word, &json);
    HeadlessRun run;
    testing::internal::CaptureStdout();
    run.status = shell::runSession(kDownloader, desktop);
    // The console's writer has written every line handed to it.
    EXPECT_TRUE(shell::consoleWritten(std::chrono::seconds(10)));
    const std::string out = testing::internal::GetCapturedStdout();
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) run.log.push_back(line);
    run.json = json.str();
    if (const auto& end = desktop.end(); end && end->attempted) {
        run.attempted = true;
        run.outcome = end->outcome;
    }
    run.sent = waits.link->sent();
    run.endedAtMs = waits.link->nowMs();
    return run;
}

// The same box in the window (the virtual desk), the word typed at once after start-up.
struct WindowRun {
    Lines log;
    std::vector<std::uint8_t> sent;
};
WindowRun runInWindow(sim::Box* box, const std::string& word, bool answerYes = true) {
    sim::VirtualLink link(box);
    sim::VirtualDesk desk(link);
    current::Downloader downloader(desk, link);
    desk.attach(downloader);
    desk.onQuestion = [answerYes](std::string_view) { return answerYes; };
    desk.create();
    desk.type(word);
    EXPECT_TRUE(desk.runUntilClosed(600'000));
    return {desk.log, link.sent()};
}

class Headless : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setenv("DOWNLOADER_RECORD_DIR", "off", 1); }
    void prepare(const IncludeLines& lines = {}, std::size_t imageLength = 30 * 1024 + 123) {
        writeFile("inc/app1.inc", lines.text());
        writeImage(lines.image, imageLength);
    }
    WorkingDir dir{"stb-headless"};
};

TEST_F(Headless, AWholeUpgradeIsTheWindowsLogAndBytesWithOneJsonLine) {
    prepare();
    sim::CurrentBox windowBox, headlessBox;
    const WindowRun window = runInWindow(&windowBox, kAppWord);
    const HeadlessRun run = runHeadless(&headlessBox, kAppWord);

    EXPECT_EQ(run.status, kSuccess);
    EXPECT_EQ(run.log, window.log);
    EXPECT_EQ(run.log.back(), "Please Turn Off and On the STB set !!!");
    EXPECT_EQ(run.sent, window.sent);
    EXPECT_TRUE(headlessBox.record().finished);
    EXPECT_EQ(headlessBox.record().blocksAccepted, 31);

    // One object on one line, with the history line's fields and what a script groups by.
    ASSERT_EQ(std::count(run.json.begin(), run.json.end(), '\n'), 1);
    const nlohmann::json o = nlohmann::json::parse(run.json);
    EXPECT_EQ(o["schema"], 1);
    EXPECT_EQ(o["program"], "downloader");
    EXPECT_EQ(o["version"], "3.3");
    EXPECT_EQ(o["mode"], "Application Software 1. Mode");
    EXPECT_EQ(o["status"], kSuccess);
    EXPECT_EQ(o["status_name"], "upgraded");
    EXPECT_EQ(o["outcome"], "success");
    EXPECT_EQ(o["step"], "done");
    EXPECT_EQ(o["reason"], "Please Turn Off and On the STB set !!!");
    EXPECT_EQ(o["deciding_line"], o["reason"]);
    EXPECT_EQ(o["bytes_sent"], 31744);
    // The box as the include file and the log write it; its text as the history's.
    EXPECT_EQ(o["box"]["oui"], "001B2C");
    EXPECT_EQ(o["box"]["model"], "1.2");
    EXPECT_EQ(o["box"]["start_date"], "05119");
    EXPECT_EQ(o["box"]["versions"],
              (nlohmann::json{{"hardware", "1.0"}, {"bootloader", "1.0"}, {"native", "2.0"},
                              {"application_1", "1.0"}, {"application_2", "1.0"}}));
    EXPECT_TRUE(o["box_text"].get<std::string>().starts_with("OUI 27 44; model 1.2")) << o["box_text"];
    // The image: its name, its bytes and digest, the version written into the box (selector 2: native).
    EXPECT_EQ(o["image"]["name"], "image.bin");
    EXPECT_EQ(o["image"]["bytes"], 30843);
    EXPECT_EQ(o["image"]["sha256"], shell::digestFile("image.bin")->sha256);
    EXPECT_EQ(o["image"]["version"], "2.0");
    EXPECT_EQ(o["download_address"], "0x80010000");
    EXPECT_EQ(o["address_mismatch"], "none");
    EXPECT_TRUE(o["session_file"].is_null()) << "the record is off";
    for (const char* part : {"waiting", "identify_and_check", "upload", "after_upload"})
        EXPECT_TRUE(o["durations_ms"][part].is_number()) << part;
    EXPECT_GT(o["durations_ms"]["upload"], o["durations_ms"]["identify_and_check"]);
    EXPECT_TRUE(o["start"].get<std::string>().ends_with("Z"));
    EXPECT_EQ(run.json.find(kAppWord), std::string::npos) << "the word is in the JSON object";
}

// Every way a run ends, and its status.
TEST_F(Headless, EachEndHasItsStatus) {
    struct Case {
        const char* name;
        std::function<void(sim::CurrentBoxSettings&)> box;
        int status;
        std::string line;  // a line the log holds (empty: not looked at)
        std::string word = kAppWord;
        shell::HeadlessSettings settings = {};
        std::function<void(sim::VirtualLink&)> setUp = {};
        std::function<bool(sim::VirtualLink&)> stop = {};
    };
    shell::HeadlessSettings continueOnMismatch;
    continueOnMismatch.question = shell::QuestionAnswer::No;
    shell::HeadlessSettings waitTenSeconds;
    waitTenSeconds.waitForBoxMs = 10'000;
    const std::vector<Case> cases = {
        {"a box of another model is refused", [](auto& s) { s.modelCode = {1, 3}; }, kRefused, ""},
        {"a box whose application 1 is newer already has it", [](auto& s) { s.app1 = {1, 1}; }, kAlreadyNewer,
         "  -Application 1 version is invalid or lower!!"},
        {"a box whose native software is newer than the application's is refused", [](auto& s) { s.native = {2, 1}; },
         kRefused, "  -Native Software version is invalid or lower!!"},
        {"a box silent while identified wrote nothing",
         [](auto& s) { s.silentFrom = sim::CurrentBoxStep::TargetInfo; }, kBoxSilent,
         std::string(shell::kNoAnswerLine)},
        {"a box silent after the start command wrote nothing",
         [](auto& s) { s.silentFrom = sim::CurrentBoxStep::AddressEcho; }, kBoxSilent,
         std::string(shell::kNoAnswerLine)},
        {"the address mismatch stops on Yes", [](auto& s) { s.downloadAddress = 0x8002'0000; }, kRefused,
         "  Warning !!!. Download Address MisMatch... !!!"},
        {"the address mismatch goes on with continue", [](auto& s) { s.downloadAddress = 0x8002'0000; }, kSuccess,
         "Please Turn Off and On the STB set !!!", kAppWord, continueOnMismatch},
        {"a box silent after the upload started fails", [](auto& s) { s.silentFrom = sim::CurrentBoxStep::BlockReplies; },
         kFailed, "  DownLoad Fail !!"},
        {"a box that never answers ends the wait", [](auto& s) { s.powerOnAtMs = 3'600'000; }, kNoBox, "",
         kAppWord, waitTenSeconds},
        {"a stop during the upload is the window's close", [](auto&) {}, kStopped,
         std::string(shell::kWindowClosedLine), kAppWord, {}, {},
         [](sim::VirtualLink& link) { return link.sent().size() > 10'000; }},
        {"a stop while polling", [](auto& s) { s.powerOnAtMs = 3'600'000; }, kStopped, "", kAppWord, {}, {},
         [](sim::VirtualLink& link) { return link.nowMs() > 5'000; }},
        {"a port that is not there", [](auto&) {}, kPort, "", kAppWord, {},
         [](sim::VirtualLink& link) { link.setOpenable(false); }},
        {"a port that is not there within the wait", [](auto&) {}, kPort, "", kAppWord, waitTenSeconds,
         [](sim::VirtualLink& link) { link.setOpenable(false); }},
        {"a port pulled during the upload", [](auto&) {}, kPort,
         std::string(shell::kPortLostLine), kAppWord, {}, {},
         [](sim::VirtualLink& link) {
             if (link.sent().size() > 10'000) link.hangUp();
             return false;
         }},
        {"a word that chooses no mode", [](auto&) {}, kUsage, "", "nothing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prepare();
        sim::CurrentBoxSettings settings;
        c.box(settings);
        sim::CurrentBox box(settings);
        const HeadlessRun run = runHeadless(&box, c.word, c.settings, c.setUp, c.stop);
        EXPECT_EQ(run.status, c.status);
        if (!c.line.empty()) {
            EXPECT_NE(std::find(run.log.begin(), run.log.end(), c.line), run.log.end()) << c.line;
        }
        // A stop or a lost port during an upload names its line; before any box, none.
        const bool attempted = c.status == kSuccess || c.status == kRefused || c.status == kFailed ||
                               c.status == kAlreadyNewer || c.status == kBoxSilent || !c.line.empty();
        EXPECT_EQ(run.attempted, attempted);
        // Every end, with an attempt or without, is one JSON object that says its status and why.
        ASSERT_EQ(std::count(run.json.begin(), run.json.end(), '\n'), 1) << run.json;
        const nlohmann::json o = nlohmann::json::parse(run.json);
        EXPECT_EQ(o["status"], c.status);
        EXPECT_EQ(o["attempted"], attempted);
        EXPECT_FALSE(o["reason"].get<std::string>().empty());
        if (attempted && !c.line.empty()) {
            EXPECT_EQ(o["reason"], c.line);
        }
        if (c.status == kBoxSilent) {
            EXPECT_EQ(o["bytes_sent"], 0);
        }
        if (c.settings.waitForBoxMs) {
            // The wait is over once the tick that runs at its end has returned.
            EXPECT_GE(run.endedAtMs, *c.settings.waitForBoxMs);
            EXPECT_LT(run.endedAtMs, *c.settings.waitForBoxMs + 1500);
        }
    }
}

TEST_F(Headless, AnOperatorsFileMissingEndsTheRunAsAUsageError) {
    writeFile("inc/app1.inc", IncludeLines{}.text());  // and no image.bin
    sim::CurrentBox box;
    const HeadlessRun run = runHeadless(&box, kAppWord);
    EXPECT_EQ(run.status, kUsage);
    EXPECT_FALSE(run.attempted);
    EXPECT_TRUE(box.record().startCommand.empty());
}

// downloader-legacy with a rom.bin of 64 KiB or less: start-up says it is too short for normal
// mode; the supervisor word sends it whole, as in the window, where the word is typed after that box.
TEST_F(Headless, TheLegacyWordJudgesTheImageByItsMode) {
    const shell::Program legacyProgram{"downloader-legacy", shell::Generation::Legacy, "caption", "1.10",
                                       [](shell::Window& window, shell::SerialLink& link, shell::UpgradeNotes& notes) {
                                           return std::make_unique<legacy::LegacyDownloader>(window, link, notes);
                                       }};
    const std::string supervisor(config::kSupervisorKeyword);
    if (supervisor.empty()) GTEST_SKIP() << "the build has no supervisor word";
    struct Case {
        const char* name;
        std::string word;
        std::optional<std::size_t> romLength;  // none: no rom.bin
        int status;
        int blocks;
    };
    const std::vector<Case> cases = {
        {"supervisor word, a rom.bin of 64 KiB", supervisor, 65'536, kSuccess, 64},
        {"supervisor word, a rom.bin of one short block", supervisor, 1000, kSuccess, 1},
        {"no word, a rom.bin too short for normal mode", "", 1000, kUsage, 0},
        {"supervisor word, no rom.bin", supervisor, std::nullopt, kUsage, 0},
        {"supervisor word, an empty rom.bin", supervisor, 0, kUsage, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile("install.inc", "001A2B\r\nVLT-2000\r\n01.05\r\n01.05\r\n");
        std::filesystem::remove("rom.bin");
        if (c.romLength) writeImage("rom.bin", *c.romLength);
        sim::LegacyBox box;
        VirtualWaits waits;
        shell::HeadlessDesktop desktop(
            [&]() -> std::unique_ptr<shell::SerialLink> {
                auto link = std::make_unique<sim::VirtualLink>(&box);
                waits.link = link.get();
                return link;
            },
            waits, {}, c.word, nullptr);
        testing::internal::CaptureStdout();
        EXPECT_EQ(shell::runSession(legacyProgram, desktop), c.status);
        EXPECT_TRUE(shell::consoleWritten(std::chrono::seconds(10)));
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(box.blocksAccepted, c.blocks);
        EXPECT_EQ(box.finished, c.status == kSuccess);
    }
}

// An image held by a writer when the box answers: refused before the box is told to start, as an
// operator's file that cannot be opened (2).
TEST_F(Headless, AnImageHeldByAWriterIsAUsageErrorWithNothingSent) {
    prepare();
    sim::CurrentBox box;
    const int writer = ::open("image.bin", O_RDWR | O_CLOEXEC);
    ASSERT_EQ(::flock(writer, LOCK_EX), 0);
    const HeadlessRun run = runHeadless(&box, kAppWord);
    ::close(writer);
    EXPECT_EQ(run.status, kUsage);
    EXPECT_TRUE(run.attempted);
    EXPECT_EQ(run.outcome, shell::Outcome::Refused);
    EXPECT_NE(std::find(run.log.begin(), run.log.end(),
                        "  - The image file image.bin: another program holds it for writing."),
              run.log.end());
    EXPECT_TRUE(box.record().startCommand.empty());
    EXPECT_EQ(nlohmann::json::parse(run.json)["status"], kUsage) << run.json;
}

// A JSON line that cannot be written (a full disk, standard output gone) is said, and the status is
// then 9 although the box was upgraded.
TEST_F(Headless, AJsonLineThatCannotBeWrittenMakesTheStatusNine) {
    prepare();
    sim::CurrentBox box;
    VirtualWaits waits;
    std::ostream broken(nullptr);  // every write fails
    shell::HeadlessDesktop desktop(
        [&]() -> std::unique_ptr<shell::SerialLink> {
            auto link = std::make_unique<sim::VirtualLink>(&box);
            waits.link = link.get();
            return link;
        },
        waits, {}, kAppWord, &broken, "attempts.json");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = shell::runSession(kDownloader, desktop);
    EXPECT_TRUE(shell::consoleWritten(std::chrono::seconds(10)));
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, kJsonUnwritten);
    EXPECT_TRUE(box.record().finished);
    EXPECT_NE(err.find("downloader: the JSON object could not be written to attempts.json"), std::string::npos) << err;
}

// What the program's start reads before any port: the word, and where the JSON lines go.
class ScriptedPlatform : public shell::HeadlessPlatform {
public:
    std::optional<std::string> line;
    bool stopped = false;
    bool linkMade = false;
    bool terminal = false;  // standard error
    VirtualWaits virtualWaits;
    sim::CurrentBox box;

    shell::HeadlessWaits& waits() override { return virtualWaits; }
    std::unique_ptr<shell::SerialLink> makeLink(const std::string&) override {
        linkMade = true;
        auto link = std::make_unique<sim::VirtualLink>(&box);
        virtualWaits.link = link.get();
        return link;
    }
    // As the platforms read: no more than longest + 1 bytes of the line.
    std::optional<std::string> readHiddenLine(std::string_view, std::size_t longest) override {
        lineRead = true;
        virtualWaits.stopNow = stopped;
        if (line && line->size() > longest + 1) return line->substr(0, longest + 1);
        return line;
    }
    bool lineRead = false;
    bool standardErrorIsTerminal() override { return terminal; }
};

TEST_F(Headless, TheStartReadsTheWordBeforeThePort) {
    prepare();
    struct Case {
        const char* name;
        std::optional<std::string> line;
        bool stopped;
        std::optional<std::string> json;
        int status;
        bool linkMade;
        bool lineRead = true;
    };
    std::filesystem::create_directory("a-folder");
    ASSERT_EQ(mkfifo("nobody-reads", 0644), 0);
    const std::vector<Case> cases = {
        {"no word at all", std::nullopt, false, "attempts.json", kUsage, false},
        {"an empty line", "", false, std::nullopt, kUsage, false},
        {"Ctrl-C at the prompt", std::nullopt, true, "attempts.json", kStopped, false},
        {"a line of the longest length", std::string(shell::kLongestWordLine, 'x'), false, std::nullopt, kUsage, true},
        {"a line longer than that", kAppWord + std::string(shell::kLongestWordLine, 'x'), false, std::nullopt, kUsage,
         false},
        // The JSON's destination is looked at before the word is read.
        {"a JSON file that cannot be written", kAppWord, false, "no-such-folder/attempts.json", kUsage, false, false},
        {"a JSON file that is a folder", kAppWord, false, "a-folder", kUsage, false, false},
        {"a JSON file that is a FIFO nobody reads", kAppWord, false, "nobody-reads", kUsage, false, false},
        {"the word, and the JSON object appended to a file", kAppWord, false, "attempts.json", kSuccess, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPlatform platform;
        platform.line = c.line;
        platform.stopped = c.stopped;
        shell::Options options;
        options.json = c.json;
        testing::internal::CaptureStdout();
        EXPECT_EQ(shell::runHeadless(kDownloader, options, platform), c.status);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(platform.linkMade, c.linkMade);
        EXPECT_EQ(platform.lineRead, c.lineRead);
    }
    // An object for each end that had its JSON file, also before any session: in order, appended.
    std::ifstream json("attempts.json");
    std::vector<nlohmann::json> objects;
    for (std::string line; std::getline(json, line);) objects.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(objects[0]["status"], kUsage);
    EXPECT_EQ(objects[0]["reason"], "no mode word on standard input: give the download mode's word as one line");
    EXPECT_EQ(objects[0]["step"], "waiting");
    EXPECT_FALSE(objects[0]["attempted"]);
    EXPECT_TRUE(objects[0]["box"].is_null());
    EXPECT_EQ(objects[1]["status"], kStopped);
    EXPECT_EQ(objects[2]["outcome"], "success");
}

// The events of a run (--events), read back as the rack reads them: what each way of ending gives,
// in order, with progress at most four times a second on the run's own clock.
TEST_F(Headless, TheEventsFollowTheRun) {
    struct Case {
        const char* name;
        std::function<void(sim::CurrentBoxSettings&)> box;
        int status;
        std::vector<std::string> steps;
        bool boxEvent;
        std::function<bool(sim::VirtualLink&)> stop = {};
    };
    const std::vector<Case> cases = {
        {"a whole upgrade", [](auto&) {}, kSuccess, {"identify", "check", "upload", "verify", "done"}, true},
        {"a box of another model", [](auto& s) { s.modelCode = {1, 3}; }, kRefused, {"identify", "check"}, true},
        {"a box silent after some blocks", [](auto& s) { s.silentFrom = sim::CurrentBoxStep::BlockReplies; },
         kFailed, {"identify", "check", "upload"}, true},
        {"a stop while polling", [](auto& s) { s.powerOnAtMs = 3'600'000; }, kStopped, {}, false,
         [](sim::VirtualLink& link) { return link.nowMs() > 5'000; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prepare();
        std::filesystem::remove("events.jsonl");
        ScriptedPlatform platform;
        platform.line = kAppWord;
        sim::CurrentBoxSettings settings;
        settings.replyDelayMs = 100;  // 31 blocks take about three seconds
        c.box(settings);
        platform.box = sim::CurrentBox(settings);
        platform.virtualWaits.stopWhen = c.stop;
        shell::Options options;
        options.events = "events.jsonl";
        testing::internal::CaptureStdout();
        EXPECT_EQ(shell::runHeadless(kDownloader, options, platform), c.status);
        EXPECT_TRUE(shell::consoleWritten(std::chrono::seconds(10)));
        testing::internal::GetCapturedStdout();

        std::ifstream file("events.jsonl");
        std::vector<shell::RunEvent> events;
        for (std::string line; std::getline(file, line);) {
            const auto event = shell::parseRunEvent(line);
            ASSERT_TRUE(event) << line;
            events.push_back(*event);
        }
        ASSERT_GE(events.size(), 2u);
        EXPECT_EQ(events.front().kind, shell::RunEvent::Kind::Started);
        EXPECT_EQ(events.back().kind, shell::RunEvent::Kind::End);
        EXPECT_EQ(events.back().status, c.status);
        std::vector<std::string> steps;
        std::vector<shell::RunEvent> progress;
        bool boxEvent = false;
        for (const shell::RunEvent& e : events) {
            if (e.kind == shell::RunEvent::Kind::Step) steps.push_back(e.step);
            if (e.kind == shell::RunEvent::Kind::Progress) progress.push_back(e);
            if (e.kind == shell::RunEvent::Kind::Box) {
                boxEvent = true;
                EXPECT_EQ(e.model, c.status == kRefused ? "1.3" : "1.2");
            }
        }
        EXPECT_EQ(steps, c.steps);
        EXPECT_EQ(boxEvent, c.boxEvent);
        for (std::size_t i = 1; i < events.size(); ++i) EXPECT_GE(events[i].ms, events[i - 1].ms);
        for (std::size_t i = 1; i < progress.size(); ++i) {
            EXPECT_GE(progress[i].ms - progress[i - 1].ms, shell::kProgressEventEveryMs);
            EXPECT_GT(progress[i].upload.bytesSent, progress[i - 1].upload.bytesSent);
        }
        if (c.status == kSuccess) {
            // About three seconds of blocks: a dozen or so, never one a block.
            EXPECT_GE(progress.size(), 8u);
            EXPECT_LT(progress.size(), 20u);
            EXPECT_EQ(progress.front().upload.bytesTotal, 31744);
            EXPECT_EQ(progress.front().upload.blocksTotal, 31);
            EXPECT_EQ(events.back().reason, "Please Turn Off and On the STB set !!!");
        }
        if (c.status == kStopped) {
            EXPECT_TRUE(progress.empty());
        }
    }
}

// With standard error a terminal, one line redrawn in place while the blocks go, gone at the end;
// elsewhere, nothing of it.
TEST_F(Headless, TheProgressLineIsRedrawnOnATerminalOnly) {
    for (const bool terminal : {true, false}) {
        SCOPED_TRACE(terminal ? "a terminal" : "a file");
        prepare();
        ScriptedPlatform platform;
        platform.line = kAppWord;
        platform.terminal = terminal;
        sim::CurrentBoxSettings settings;
        settings.replyDelayMs = 100;
        platform.box = sim::CurrentBox(settings);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(shell::runHeadless(kDownloader, shell::Options{}, platform), kSuccess);
        EXPECT_TRUE(shell::consoleWritten(std::chrono::seconds(10)));
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.find('\r'), std::string::npos);
        if (!terminal) {
            EXPECT_EQ(err.find('\r'), std::string::npos) << err;
            continue;
        }
        // Each drawing goes back to the line's start; the line shows bytes, per cent, rate and time left.
        const auto draws = std::count(err.begin(), err.end(), '\r');
        EXPECT_GE(draws, 8);
        EXPECT_LT(draws, 40);
        EXPECT_NE(err.find(" of 31744 bytes  "), std::string::npos) << err;
        EXPECT_NE(err.find(" KiB/s  0:0"), std::string::npos) << err;
        EXPECT_NE(err.find(" left"), std::string::npos) << err;
        // Cleared: after the last return only blanks and the return, then the success box's line.
        const std::size_t box = err.find("message: ");
        ASSERT_NE(box, std::string::npos) << err;
        const std::size_t lastReturn = err.rfind('\r', box);
        const std::string tail = err.substr(lastReturn + 1, box - lastReturn - 1);
        EXPECT_TRUE(tail.empty()) << "[" << tail << "]";
        const std::size_t clear = err.rfind('\r', lastReturn - 1);
        EXPECT_EQ(err.substr(clear + 1, lastReturn - clear - 1).find_first_not_of(' '), std::string::npos);
    }
}

TEST(UploadRate, RateAndTimeLeftFromTheSamples) {
    shell::UploadRate rate;
    EXPECT_FALSE(rate.kibPerSecond());
    rate.sample(1024, 1000);
    EXPECT_FALSE(rate.kibPerSecond());  // one sample says nothing of a rate
    rate.sample(1024 + 10 * 1024, 2000);
    ASSERT_TRUE(rate.kibPerSecond());
    EXPECT_DOUBLE_EQ(*rate.kibPerSecond(), 10.0);
    EXPECT_EQ(rate.msLeft(1024 + 10 * 1024 + 25 * 1024), 2500);
    const shell::UploadProgress progress{11264, 36864, 11, 36, 0};
    EXPECT_EQ(shell::uploadProgressText(progress, rate), "11264 of 36864 bytes  31 %  10.0 KiB/s  0:03 left");
    for (const auto& [ms, text] : std::vector<std::pair<std::int64_t, std::string>>{
             {0, "0:00"}, {1, "0:01"}, {59'001, "1:00"}, {3'599'000, "59:59"}, {3'600'001, "1:00:01"}})
        EXPECT_EQ(shell::clockText(ms), text) << ms;
}


}  // namespace
