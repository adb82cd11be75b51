// The session's record of whole upgrades on the virtual clock: for each way an attempt can end, the
// line history.csv gets, and the session file holding what the window showed, line for line. The
// hidden words are in no record, and a folder that cannot be written changes nothing of the upgrade.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>

#include "current/downloader.h"
#include "current/modes.h"
#include "current_test_files.h"
#include "keywords.h"
#include "legacy/legacy_downloader.h"
#include "protocol/failure_lines.h"
#include "record/console_mirror.h"
#include "record/session_record.h"
#include "record/sha256.h"
#include "sim/current_box.h"
#include "sim/legacy_box.h"
#include "sim/virtual_desk.h"
#include "sim/virtual_link.h"
#include "scoped_environment.h"
#include "csv_fields.h"

namespace {

using namespace current_test;
using Step = sim::CurrentBoxStep;

// Modes are numbered from one: the words typed to choose this mode are config::kModeKeywords[kMode
// - 1], and the current generation's history line names it "Application Software 1. Mode" in
// column 3.
constexpr int kMode = 3;  // application software 1
// 23 * 1024 - 300 = 23252 bytes, 300 short of 23 KiB, so the upload's last block is only partly
// filled from the file. The "grown" case relies on this: 23 * 1024 - kImageLength = 300 bytes of
// appended data go out in that block.
constexpr std::size_t kImageLength = 23 * 1024 - 300;

// Read in binary, so the CRLF line ends reach the callers intact; each caller strips the '\r'
// itself.
std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// One record folder's files, split by which file a line came from and, for session files, by the
// kind of the line.
struct Recorded {
    std::vector<std::string> history;  // lines, without the header
    std::vector<std::string> pending;  // history-pending.csv's lines
    std::vector<std::string> notes;    // what the record said of itself in the session files
    std::vector<std::string> logLines;
    std::vector<sim::Dialog> boxes;
    std::string everything;            // every byte of every record file
};

// Walks every regular file in the folder. history.csv lines go to history and the pending file's
// lines to pending. Any other file is read as a session file whose lines are tab-separated: the
// first field is skipped, the second is the kind, and the rest is the text. Directory order is
// unspecified, so `everything` is only fit for searching, never for comparing in order.
Recorded readRecords(const fs::path& folder) {
    Recorded r;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        const std::string text = readAll(entry.path());
        r.everything += text;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            // std::getline splits on '\n' only, so the '\r' of each CRLF line is dropped here
            // before any comparison.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (entry.path().filename() == "history.csv") {
                // Any line equal to the header is dropped, not only the first line, so a second
                // header would make the history look shorter.
                if (line != shell::SessionRecord::kHistoryHeader) r.history.push_back(line);
                continue;
            }
            // The pending file's lines are all kept, with none treated as a header; the tests
            // expect exactly one line per kept attempt.
            if (entry.path().filename() == shell::SessionRecord::kPendingFile) {
                r.pending.push_back(line);
                continue;
            }
            // Lines starting with '#' take no part in the comparison with the window's log and
            // boxes.
            if (line.starts_with("#")) continue;
            // For "t\tlog\thello": kindAt = 2 and textAt = 6, so kind is "log" and the text is
            // "hello". A line with no tab gives kindAt = npos + 1 = 0 and textAt = 0, and it
            // becomes a box whose kind and text are both the whole line.
            const std::size_t kindAt = line.find('\t') + 1;
            const std::size_t textAt = line.find('\t', kindAt) + 1;
            const std::string kind = line.substr(kindAt, textAt - kindAt - 1);
            // "log" lines are the window's log and "record" lines are the record's notes about
            // itself. Every other kind is a box, with its kind stored as the dialog's type.
            if (kind == "log") r.logLines.push_back(line.substr(textAt));
            else if (kind == "record") r.notes.push_back(line.substr(textAt));
            else r.boxes.push_back({kind, line.substr(textAt)});
        }
    }
    return r;
}

// One way an attempt can end: how the box is set up, whether the window is closed during the
// upload, and what the history line must then hold. Every member has a default, so a case names
// only what differs from a plain successful upgrade.
struct Outcome {
    std::string name;
    bool legacy = false;
    std::function<void(sim::CurrentBoxSettings&)> currentSetup = {};
    std::function<void(sim::LegacyBoxSettings&)> legacySetup = {};
    bool closeDuringUpload = false;
    std::string outcome = {};
    std::string decidingLine = {};
    bool someBytesSent = false;
    bool boxIdentified = true;
    std::string step = {};  // the later columns: the last step reached and the status
    int status = 0;
    std::function<void()> afterFirstBlock = {};  // done as the box accepts the first image block
};

// The notes passed on to the record's ledger, with something done as the first image block is
// accepted (another program changing the image meanwhile).
class AfterFirstBlock : public shell::UpgradeNotes {
public:
    // Each note is passed on to the inner ledger unchanged; only uploadProgress adds the injected
    // action.
    AfterFirstBlock(shell::UpgradeNotes& inner, std::function<void()> action) : inner_(inner), action_(std::move(action)) {}
    void modeChosen(std::string_view name) override { inner_.modeChosen(name); }
    void imageChosen(std::string_view path) override { inner_.imageChosen(path); }
    void imageVersion(std::string_view version) override { inner_.imageVersion(version); }
    void attemptStarted() override { inner_.attemptStarted(); }
    void boxSaid(std::string_view what) override { inner_.boxSaid(what); }
    void boxField(std::string_view name, std::string_view value) override { inner_.boxField(name, value); }
    void stepReached(shell::Step step) override { inner_.stepReached(step); }
    void downloadAddress(std::uint32_t address, shell::AddressMismatch mismatch) override {
        inner_.downloadAddress(address, mismatch);
    }
    void imageRead(std::span<const std::uint8_t> bytes) override { inner_.imageRead(bytes); }
    void imageReadEnded(bool whole) override { inner_.imageReadEnded(whole); }
    void bytesSent(std::int64_t bytes) override { inner_.bytesSent(bytes); }
    void uploadProgress(const shell::UploadProgress& progress) override {
        inner_.uploadProgress(progress);
        // The inner ledger gets the progress first. std::exchange empties action_ before calling
        // the old value, so the action runs once even if blocksSent == 1 is reported again.
        if (progress.blocksSent == 1 && action_) std::exchange(action_, nullptr)();
    }
    void attemptEnded(shell::Outcome outcome, std::string_view decidingLine = {}) override {
        inner_.attemptEnded(outcome, decidingLine);
    }

private:
    // Held by reference: the ledger must outlive this wrapper. In run() the record is declared
    // before the wrapper, so the wrapper is destroyed first.
    shell::UpgradeNotes& inner_;
    std::function<void()> action_;
};

// The fixture writes the input files that both generations read, and runs whole upgrades on the
// virtual clock against a simulated box.
class RecordOutcomes : public ::testing::Test {
protected:
    // Each history line is expected to carry this value in column 13.
    const ScopedEnvironment bench_{"DOWNLOADER_BENCH", "bench-7"};
    // The files are written by relative name, the same names that column 6 reports and that
    // fs::file_size("image.bin") reads back. rom.bin is 65536 + 10240 = 75776 bytes.
    void SetUp() override {
        writeFile(std::string(current::modeInfo(kMode).includeFile), IncludeLines{}.text());
        writeImage("image.bin", kImageLength);
        writeFile("install.inc", "001A2B\r\nVLT-2000\r\n01.05\r\n01.05\r\n");
        writeImage("rom.bin", 65'536 + 10 * 1024);
    }

    // Runs one program against its box with a record in `folder`; the window's log and boxes.
    void run(const Outcome& c, const std::optional<fs::path>& folder, std::vector<std::string>& log,
             std::vector<sim::Dialog>& dialogs, std::vector<std::uint8_t>* sent = nullptr,
             shell::RecordFiles& files = shell::platformRecordFiles()) {
        // Both boxes are built, but only the one chosen by c.legacy is put on the link; each setup
        // function touches only its own box.
        sim::CurrentBox currentBox;
        sim::LegacyBox legacyBox;
        if (c.currentSetup) c.currentSetup(currentBox.settings());
        if (c.legacySetup) c.legacySetup(legacyBox.settings());
        // The cast gives the conditional operator a common pointer type; without it the two
        // branches name unrelated box types.
        sim::VirtualLink link(c.legacy ? static_cast<sim::Box*>(&legacyBox) : &currentBox);
        sim::VirtualDesk desk(link);
        // The record's clock is the link's virtual time, so history durations follow simulated
        // time and not the wall clock.
        shell::SessionRecord record(folder, {c.legacy ? "downloader-legacy" : "downloader", c.legacy ? "1.10" : "3.3",
                                             "COM1"},
                                    [&link] { return link.nowMs(); }, files);
        // With the record set, the window's log lines and boxes reach the session file, which the
        // tests compare line for line with desk.log and desk.dialogs.
        desk.setRecord(&record);
        // Both downloaders note into the wrapper, so afterFirstBlock sees the same progress notes
        // the record does.
        AfterFirstBlock watched(record.ledger(), c.afterFirstBlock);
        current::Downloader current(desk, link, watched);
        legacy::LegacyDownloader legacy(desk, link, watched);
        if (c.legacy) desk.attach(legacy);
        else desk.attach(current);
        // The close is scheduled 5 ms of virtual time after the upload starts. The expected
        // outcome is then "stopped" with kWindowClosedLine, at step "upload" with status 5.
        if (c.closeDuringUpload)
            desk.onLog = [&](const std::string& line) {
                if (line == "3. Start DownLoad") desk.userClosesAt(link.nowMs() + 5);
            };
        desk.create();
        // Only the current generation takes typed mode words, here at 500 ms; the older one runs
        // in the mode its record calls "normal".
        if (!c.legacy) desk.typeAt(500, config::kModeKeywords[kMode - 1]);
        // EXPECT rather than ASSERT, so that the log, boxes and sent bytes are still handed back
        // for the caller's comparisons.
        EXPECT_TRUE(desk.runUntilClosed(120'000));
        log = desk.log;
        dialogs = desk.dialogs;
        // The bytes the box received are copied only when the caller asks for them.
        if (sent) *sent = link.sent();
    }

    WorkingDir dir{"stb-record-outcomes"};
};

TEST_F(RecordOutcomes, EachWayAnAttemptEndsIsOneHistoryLineAndTheSessionFileHoldsTheWindow) {
    // Each case runs the full program against one box setup; status and step are the last two of
    // the 24 columns.
    const Outcome cases[] = {
        {.name = "upgraded", .outcome = "success", .decidingLine = "Please Turn Off and On the STB set !!!",
         .someBytesSent = true, .step = "done", .status = 0},
        {.name = "another model",
         .currentSetup = [](auto& s) { s.modelCode = {0x09, 0x09}; },
         .outcome = "refused",
         .decidingLine = "  - Invalid Model Code !!",
         .step = "check",
         .status = 1},
        {.name = "another software number",
         .currentSetup = [](auto& s) { s.softwareNumber = 7; },
         .outcome = "refused",
         .decidingLine = "  ERROR:MisMatch Software Number !!",
         .boxIdentified = false,
         .step = "identify",
         .status = 1},
        {.name = "bad flash mark",
         .currentSetup = [](auto& s) { s.badMark = 2; },
         .outcome = "failed",
         .decidingLine = "  Flash Write Error !!",
         .someBytesSent = true,
         .step = "flash",
         .status = 3},
        {.name = "cable pulled while the flash is written",
         .currentSetup = [](auto& s) { s.hangUpFrom = Step::FlashMarks; },
         .outcome = "stopped",
         .decidingLine = std::string(shell::kPortLostLine),
         .someBytesSent = true,
         .step = "flash",
         .status = 4},
        {.name = "window closed during the upload",
         .closeDuringUpload = true,
         .outcome = "stopped",
         .decidingLine = std::string(shell::kWindowClosedLine),
         .someBytesSent = true,
         .step = "upload",
         .status = 5},
        {.name = "legacy upgraded", .legacy = true, .outcome = "success",
         .decidingLine = "Please Turn Off and On  !!!", .someBytesSent = true, .step = "done", .status = 0},
        {.name = "legacy box with the final software",
         .legacy = true,
         .legacySetup = [](auto& s) { s.softwareMinor = 5; },
         .outcome = "refused",
         .decidingLine = "  - This STB software version is final !!",
         .step = "check",
         .status = 7},
    };
    for (const Outcome& c : cases) {
        SCOPED_TRACE(c.name);
        // &c - cases is the case's index, 0 to 7, so each case writes its records into a folder of
        // its own.
        const fs::path folder = dir.path() / ("records-" + std::to_string(&c - cases));
        std::vector<std::string> log;
        std::vector<sim::Dialog> dialogs;
        run(c, folder, log, dialogs);

        const Recorded r = readRecords(folder);
        // The session file must hold exactly what the window showed, in order, with nothing added
        // and nothing lost.
        EXPECT_EQ(r.logLines, log);
        EXPECT_EQ(r.boxes, dialogs);
        // Exactly one history line per run, whichever way the attempt ended.
        ASSERT_EQ(r.history.size(), 1u);
        const std::vector<std::string> f = csvFields(r.history[0]);
        // The columns checked below are 1 program, 3 mode, 4 port, 5 box, 6 to 8 image name, size
        // and SHA-256, 9 bytes sent, 10 outcome, 11 deciding line, 12 duration, 13 bench, 14 to 21
        // box fields, 22 step and 23 status.
        ASSERT_EQ(f.size(), 24u) << r.history[0];
        EXPECT_EQ(f[1], c.legacy ? "downloader-legacy" : "downloader");
        EXPECT_EQ(f[3], c.legacy ? "normal" : "Application Software 1. Mode");
        EXPECT_EQ(f[4], "COM1");
        // The box column is empty exactly when the box was never identified, which here is only
        // the software-number mismatch that stops at "identify".
        EXPECT_EQ(!f[5].empty(), c.boxIdentified) << f[5];
        if (c.boxIdentified) {
            EXPECT_TRUE(f[5].starts_with("OUI ")) << f[5];
        }
        EXPECT_EQ(f[6], c.legacy ? "rom.bin" : "image.bin");
        EXPECT_EQ(f[7], std::to_string(fs::file_size(c.legacy ? "rom.bin" : "image.bin")));
        // 64 hex digits are the 256 bits of a SHA-256 digest.
        EXPECT_EQ(f[8].size(), 64u);
        // Only the cases that reach the upload have sent bytes; a refusal at "check" or "identify"
        // sends none.
        EXPECT_EQ(std::stoll(f[9]) > 0, c.someBytesSent) << f[9];
        EXPECT_EQ(f[10], c.outcome);
        EXPECT_EQ(f[11], c.decidingLine);
        // The later columns, for a report to group by.
        EXPECT_EQ(f[13], "bench-7");
        if (c.boxIdentified) {
            EXPECT_EQ(f[14], c.legacy ? "001A2B" : "001B2C");
            EXPECT_EQ(f[15], c.legacy ? "VLT-2000" : c.name == "another model" ? "9.9" : "1.2");
            EXPECT_EQ(f[16], c.legacy ? "1.05" : "1.0");  // hardware
            EXPECT_EQ(f[17].empty(), c.legacy);           // bootloader: the current generation's
            EXPECT_EQ(f[21].empty(), !c.legacy);          // software: the older generation's
        } else {
            // An unidentified box leaves all eight box-field columns, 14 to 21, empty.
            for (int i = 14; i <= 21; ++i) EXPECT_EQ(f[i], "") << i;
        }
        EXPECT_EQ(f[22], c.step);
        EXPECT_EQ(f[23], std::to_string(c.status));
        // The hidden words are typed, never shown, never recorded.
        EXPECT_EQ(r.everything.find(config::kModeKeywords[kMode - 1]), std::string::npos);
        EXPECT_EQ(r.everything.find(config::kSupervisorKeyword), std::string::npos);
    }
}

// In supervisor mode the older generation sends the whole rom.bin, 75776 bytes head included, and
// the record names the mode "supervisor" without writing the typed words.
TEST_F(RecordOutcomes, ASupervisorUpgradeIsRecordedUnderItsModeName) {
    const fs::path folder = dir.path() / "records";
    sim::LegacyBox box;
    sim::VirtualLink link(&box);
    sim::VirtualDesk desk(link);
    shell::SessionRecord record(folder, {"downloader-legacy", "1.10", "COM1"}, [&link] { return link.nowMs(); });
    desk.setRecord(&record);
    legacy::LegacyDownloader downloader(desk, link, record.ledger());
    desk.attach(downloader);
    // Typed at 300 ms of virtual time; the call comes before create() and only schedules the
    // typing.
    desk.typeAt(300, config::kSupervisorKeyword);
    desk.create();
    ASSERT_TRUE(desk.runUntilClosed(120'000));
    // The record must settle successfully before its files are read.
    ASSERT_TRUE(record.settle());
    const Recorded r = readRecords(folder);
    ASSERT_EQ(r.history.size(), 1u);
    const std::vector<std::string> f = csvFields(r.history[0]);
    EXPECT_EQ(f[3], "supervisor");
    EXPECT_EQ(f[10], "success");
    EXPECT_EQ(f[9], std::to_string(65'536 + 10 * 1024));
    EXPECT_EQ(r.everything.find(config::kSupervisorKeyword), std::string::npos);
}

// A history.csv begun by an older program keeps its header (a spreadsheet's or a script's columns
// stay where they were); its new lines carry the later columns after the older ones. A new file's
// header names every column.
TEST_F(RecordOutcomes, AnOlderHistoryKeepsItsHeaderAndNewLinesCarryTheLaterColumns) {
    // The older header has 13 columns, 0 to 12, ending at the duration; the later columns 13 to 23
    // are missing from it.
    const std::string olderHeader =
        "start (UTC),program,version,mode,port,box,image,image bytes,image SHA-256,bytes sent,outcome,"
        "deciding line,duration (s)";
    const std::string olderLine = "2026-12-01 10:00:00.000,downloader,3.3,normal,COM1,OUI 1 2 3,rom.bin,1,"
                                  "ab,0,refused,  - Invalid OUI !!,0.250";
    const fs::path older = dir.path() / "older", fresh = dir.path() / "fresh";
    fs::create_directories(older);
    // Written with CRLF line ends, matching the lines the program appends.
    std::ofstream(older / "history.csv", std::ios::binary) << olderHeader << "\r\n" << olderLine << "\r\n";
    for (const fs::path& folder : {older, fresh}) {
        std::vector<std::string> log;
        std::vector<sim::Dialog> dialogs;
        // An Outcome with only a name uses every default: a plain successful upgrade on the
        // current generation.
        run(Outcome{.name = "upgraded"}, folder, log, dialogs);
    }
    const auto lines = [](const fs::path& file) {
        std::vector<std::string> all;
        std::istringstream text(readAll(file));
        // Each line is cut at its first '\r', so the header and field comparisons see the text
        // without the CRLF.
        for (std::string line; std::getline(text, line);) all.push_back(line.substr(0, line.find('\r')));
        return all;
    };
    const std::vector<std::string> kept = lines(older / "history.csv");
    // The three lines are the older header, the older line and the new line, with no header added.
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0], olderHeader);
    EXPECT_EQ(kept[1], olderLine);
    const std::vector<std::string> made = lines(fresh / "history.csv");
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0], shell::SessionRecord::kHistoryHeader);
    // A fresh file's header names all 24 columns.
    EXPECT_EQ(csvFields(made[0]).size(), 24u);
    // The new line has 24 fields both in the fresh file and in the older file, whose header names
    // only 13.
    for (const std::string& line : {kept[2], made[1]}) {
        const std::vector<std::string> f = csvFields(line);
        ASSERT_EQ(f.size(), 24u) << line;
        EXPECT_EQ(f[10], "success");
        EXPECT_EQ(f[13], "bench-7");
        EXPECT_EQ(f[22], "done");
        EXPECT_EQ(f[23], "0");
    }
}

// The history line is on disk the moment the outcome is decided: while the box that shows it is
// still open (here for 15 s of the operator's time), and its duration ends at the decision.
TEST_F(RecordOutcomes, TheHistoryLineIsOnDiskWhileTheFinalBoxIsOpen) {
    struct Case {
        const char* name;
        bool legacy = false;
        std::function<void(sim::CurrentBoxSettings&)> currentSetup = {};
        std::function<void(sim::LegacyBoxSettings&)> legacySetup = {};
        std::string finalBox;
        std::string outcome;
        bool answerYes = false;
    };
    // The address-mismatch question is answered yes (answerYes), and the attempt is still recorded
    // as "refused".
    const Case cases[] = {
        {.name = "upgraded", .finalBox = "Congraturation! Software Upgrade OK !!!!", .outcome = "success"},
        {.name = "another model", .currentSetup = [](auto& s) { s.modelCode = {0x09, 0x09}; },
         .finalBox = "Invalid Model Code !!", .outcome = "refused"},
        {.name = "a bad flash mark", .currentSetup = [](auto& s) { s.badMark = 2; },
         .finalBox = "Software Upgrade Fail !!!", .outcome = "failed"},
        {.name = "the address mismatch stopped", .currentSetup = [](auto& s) { s.downloadAddress = 0x8002'0000; },
         .finalBox = "Download Address MisMatch!!!. Check Your installation file(./inc/xxxx.inc).",
         .outcome = "refused", .answerYes = true},
        {.name = "legacy upgraded", .legacy = true, .finalBox = "Software Upgrade OK !!!!", .outcome = "success"},
        {.name = "legacy box with the final software", .legacy = true,
         .legacySetup = [](auto& s) { s.softwareMinor = 5; }, .finalBox = "This STB software version is final !!",
         .outcome = "refused"},
    };
    // 15000 ms is 15 s of virtual time.
    constexpr std::int64_t kBoxOpenMs = 15'000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir.path() / ("open-box-" + std::to_string(&c - cases));
        sim::CurrentBox currentBox;
        sim::LegacyBox legacyBox;
        if (c.currentSetup) c.currentSetup(currentBox.settings());
        if (c.legacySetup) c.legacySetup(legacyBox.settings());
        sim::VirtualLink link(c.legacy ? static_cast<sim::Box*>(&legacyBox) : &currentBox);
        sim::VirtualDesk desk(link);
        shell::SessionRecord record(folder, {c.legacy ? "downloader-legacy" : "downloader", "1", "COM1"},
                                    [&link] { return link.nowMs(); });
        desk.setRecord(&record);
        current::Downloader current(desk, link, record.ledger());
        legacy::LegacyDownloader legacy(desk, link, record.ledger());
        if (c.legacy) desk.attach(legacy);
        else desk.attach(current);
        desk.onQuestion = [&c](std::string_view) { return c.answerYes; };
        std::optional<std::vector<std::string>> whileOpen;
        // Only the case's final box matters: the record is settled and the history is read while
        // that box is still open. Then 15 s are spent before it closes.
        desk.onDialog = [&](const sim::Dialog& dialog) {
            if (dialog.text != c.finalBox) return;
            // A failing ASSERT here returns only from this lambda; the test then fails on
            // whileOpen below.
            ASSERT_TRUE(record.settle());
            whileOpen = readRecords(folder).history;
            // Time passes only after the history was read. A duration taken at the box's close
            // would be at least 15.0 s, which the check below rejects.
            link.advanceTo(link.nowMs() + kBoxOpenMs);  // the operator reads the box
        };
        desk.create();
        if (!c.legacy) desk.typeAt(500, config::kModeKeywords[kMode - 1]);
        ASSERT_TRUE(desk.runUntilClosed(120'000));
        ASSERT_TRUE(whileOpen.has_value()) << "the final box did not show";
        ASSERT_EQ(whileOpen->size(), 1u);
        const std::vector<std::string> f = csvFields(whileOpen->front());
        EXPECT_EQ(f[10], c.outcome);
        // kBoxOpenMs / 1000.0 = 15.0, so a duration under it shows the box's time was not counted.
        EXPECT_LT(std::stod(f[12]), kBoxOpenMs / 1000.0) << "the box's time is in the duration";
        ASSERT_TRUE(record.settle());
        // After the box closes and the run ends, the history must be unchanged: no second line and
        // no rewritten one.
        EXPECT_EQ(readRecords(folder).history, *whileOpen) << "a second line, or a changed one";
    }
}

// The same upgrade runs twice, once with a record folder that is a regular file and once with no
// record at all; the window, the boxes and the bytes on the link must match.
TEST_F(RecordOutcomes, AFolderThatCannotBeWrittenChangesNothingOfTheUpgrade) {
    const Outcome upgrade{.name = "upgraded"};
    std::vector<std::string> log, logUnrecorded;
    std::vector<sim::Dialog> dialogs, dialogsUnrecorded;
    std::vector<std::uint8_t> sent, sentUnrecorded;
    writeFile("not-a-folder", "x");
    // stderr is captured across the failing run, and shell::consoleWritten must return true before
    // the capture is read.
    testing::internal::CaptureStderr();
    run(upgrade, dir.path() / "not-a-folder", log, dialogs, &sent);
    ASSERT_TRUE(shell::consoleWritten(std::chrono::seconds(10)));
    const std::string said = testing::internal::GetCapturedStderr();
    run(upgrade, std::nullopt, logUnrecorded, dialogsUnrecorded, &sentUnrecorded);
    EXPECT_NE(said.find("not recorded"), std::string::npos);
    EXPECT_EQ(log, logUnrecorded);
    EXPECT_EQ(dialogs, dialogsUnrecorded);
    // Also checks that the compared runs were real successful upgrades, not two identical
    // failures.
    EXPECT_EQ(dialogs.back(), (sim::Dialog{"message", "Congraturation! Software Upgrade OK !!!!"}));
    EXPECT_TRUE(sent == sentUnrecorded);
}

// ---- history.csv and the disk in trouble: the upgrade goes on, and nothing is lost.

TEST_F(RecordOutcomes, AHistoryLockedThroughAWholeUpgradeLosesNothingAndTheNextRunAddsItInOrder) {
    const fs::path folder = dir.path() / "records";
    fs::create_directories(folder);
    std::vector<std::string> log, logUnrecorded;
    std::vector<sim::Dialog> dialogs, dialogsUnrecorded;
    // The run without a record is the baseline for what the window must show.
    run({.name = "legacy upgraded", .legacy = true}, std::nullopt, logUnrecorded, dialogsUnrecorded);
    {
        // Another program holds the lock for the whole upgrade and lets it go only after.
        shell::RecordFileOpening held =
            shell::platformRecordFiles().openLocked(folder / shell::SessionRecord::kHistoryFile, {}, true);
        ASSERT_EQ(held.result, shell::RecordFileOpening::Result::Opened) << held.why;
        run({.name = "legacy upgraded", .legacy = true}, folder, log, dialogs);
    }
    EXPECT_EQ(log, logUnrecorded);
    EXPECT_EQ(dialogs, dialogsUnrecorded);
    Recorded r = readRecords(folder);
    // With history.csv locked, the line goes to the pending file instead, and the one note names
    // that pending file's path.
    EXPECT_TRUE(r.history.empty());
    ASSERT_EQ(r.pending.size(), 1u);
    EXPECT_EQ(csvFields(r.pending[0])[10], "success");
    ASSERT_EQ(r.notes.size(), 1u);
    EXPECT_NE(r.notes[0].find("is kept in " + shell::pathText(folder / "history-pending.csv")), std::string::npos)
        << r.notes[0];

    // The lock has been released by now. The next run adds the kept line first and its own line
    // after it, so the order is legacy, then current, and the pending file holds no line
    // afterwards.
    run({.name = "upgraded"}, folder, log, dialogs);
    r = readRecords(folder);
    ASSERT_EQ(r.history.size(), 2u);
    EXPECT_EQ(csvFields(r.history[0])[1], "downloader-legacy");
    EXPECT_EQ(csvFields(r.history[1])[1], "downloader");
    EXPECT_TRUE(r.pending.empty());
    // Offset 0: the file starts with the header, written once before both lines.
    EXPECT_EQ(readAll(folder / "history.csv").find(shell::SessionRecord::kHistoryHeader), 0u);
    ASSERT_EQ(r.notes.size(), 2u);
    // Each find gives a position or npos, and at least one note must hold the phrase. With npos in
    // one note and 0 in the other the sum is npos, while two npos values sum to npos - 1 after
    // wraparound, so the check passes only if the phrase was found.
    EXPECT_NE(r.notes[0].find("the 1 line kept in") + r.notes[1].find("the 1 line kept in"), 2 * std::string::npos);
}

TEST_F(RecordOutcomes, AHistoryThatIsAFolderKeepsItsLineBesideItAndSaysWhatWasRecorded) {
    const fs::path folder = dir.path() / "records";
    // history.csv is made a directory, so it cannot be opened as a file at all.
    fs::create_directories(folder / "history.csv");
    std::vector<std::string> log;
    std::vector<sim::Dialog> dialogs;
    testing::internal::CaptureStderr();
    run({.name = "upgraded"}, folder, log, dialogs);
    ASSERT_TRUE(shell::consoleWritten(std::chrono::seconds(10)));
    const std::string said = testing::internal::GetCapturedStderr();
    // The session is still recorded, so the "not recorded" message must not appear; the message
    // names the pending file and the session file instead.
    EXPECT_EQ(said.find("not recorded"), std::string::npos) << said;
    EXPECT_NE(said.find("history.csv cannot be appended to now (it is a folder): this attempt's line is kept in"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("; the session is recorded in "), std::string::npos) << said;
    const Recorded r = readRecords(folder);
    EXPECT_EQ(r.logLines, log);
    EXPECT_EQ(r.boxes, dialogs);
    ASSERT_EQ(r.pending.size(), 1u);
    EXPECT_EQ(csvFields(r.pending[0])[10], "success");
}

#ifndef _WIN32
// Another program changes the image while it is sent: the record names the bytes the box got, not
// the file as it is afterwards. (On Windows the image is held open without sharing it for writing
// or removal: no other program can change it meanwhile.)
TEST_F(RecordOutcomes, TheImageRecordedIsTheBytesSent) {
    // The hex SHA-256 of the bytes given, to compare with column 8.
    const auto sha = [](const std::string& bytes) {
        shell::Sha256 digest;
        digest.add({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        return shell::toHex(digest.finish().value());
    };
    const std::string other(5000, 'X');
    // Each call gives a closure that writes name.new and renames it over the image. The directory
    // entry then names new bytes, while a file opened earlier keeps its old contents.
    const auto replace = [&](const char* name) {
        return [&other, name] {
            writeFile(std::string(name) + ".new", other);
            fs::rename(std::string(name) + ".new", name);
        };
    };
    // One change to the image made during the upload, together with what column 7 and column 8
    // must then name.
    struct Case {
        Outcome run;
        std::function<void()> before = {};
        bool named = true;               // the image is named (its size and SHA-256)
        std::size_t grownBytesSent = 0;  // bytes of the grown file's tail that went out in the last block
    };
    const Case cases[] = {
        {{.name = "replaced by another file", .outcome = "success", .afterFirstBlock = replace("image.bin")}},
        {{.name = "removed", .outcome = "success", .afterFirstBlock = [] { fs::remove("image.bin"); }}},
        {{.name = "written over in place", .outcome = "success", .afterFirstBlock = [] {
              // The file is opened for reading and writing without truncation, and 2000 'Y' bytes
              // are written over its start.
              std::fstream file("image.bin", std::ios::binary | std::ios::in | std::ios::out);
              file << std::string(2000, 'Y');
          }}},
        // The last block, part file and part zeros, is filled from the file as it then stands.
        {{.name = "grown", .outcome = "success", .afterFirstBlock = [&other] {
              // The 5000 'X' bytes are appended to the image.
              std::ofstream("image.bin", std::ios::binary | std::ios::app) << other;
          }}, {}, true, 23 * 1024 - kImageLength},
        // The upload ends early: the rest is read on through the file as it was opened.
        {{.name = "replaced, then the box rejects a block ten times",
          .currentSetup = [](auto& s) { s.rejectBlock = {{5, 10}}; },
          .outcome = "failed", .afterFirstBlock = replace("image.bin")}},
        // The older generation reads the head it does not send in normal mode: the whole file.
        {{.name = "legacy, replaced", .legacy = true, .outcome = "success", .afterFirstBlock = replace("rom.bin")}},
        // Cut short before the upload read its end: no whole image was read, none is named.
        {{.name = "legacy, cut short", .legacy = true, .outcome = "failed",
          .afterFirstBlock = [] { fs::resize_file("rom.bin", 70'000); }},
         [] { writeImage("rom.bin", 65'536 + 100 * 1024); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.run.name);
        const char* name = c.run.legacy ? "rom.bin" : "image.bin";
        // Every case starts from a freshly written image, because earlier cases replaced, removed
        // or changed it.
        writeImage(name, c.run.legacy ? 65'536 + 10 * 1024 : kImageLength);
        if (c.before) c.before();
        // The bytes expected in the record are read before the run. For "grown" they are 23252 +
        // 300 = 23552 bytes, and that count is expected in column 7.
        std::string sentBytes = readAll(name);
        if (c.grownBytesSent > 0) sentBytes += other.substr(0, c.grownBytesSent);
        const fs::path folder = dir.path() / ("records-sent-" + std::to_string(&c - cases));
        std::vector<std::string> log;
        std::vector<sim::Dialog> dialogs;
        run(c.run, folder, log, dialogs);

        const Recorded r = readRecords(folder);
        ASSERT_EQ(r.history.size(), 1u);
        const std::vector<std::string> f = csvFields(r.history[0]);
        ASSERT_EQ(f.size(), 24u) << r.history[0];
        EXPECT_EQ(f[10], c.run.outcome);
        // When no whole image was read, the size and SHA-256 columns are both empty.
        EXPECT_EQ(f[7], c.named ? std::to_string(sentBytes.size()) : "");
        EXPECT_EQ(f[8], c.named ? sha(sentBytes) : "");
    }
}
#endif

// The record's files on a share that stops answering: after its first lines every write waits
// until the test lets it go (at its end).
class HangingFiles : public shell::RecordFiles {
public:
    // Created files are wrapped so that their later appends can hang; a failed creation is passed
    // on as it is.
    shell::RecordFileOpening createNew(const fs::path& path) override {
        shell::RecordFileOpening made = shell::platformRecordFiles().createNew(path);
        if (made.file) made.file = std::make_unique<File>(*this, std::move(made.file));
        return made;
    }
    shell::RecordFileOpening openLocked(const fs::path& path, std::chrono::milliseconds wait, bool create) override {
        // Every openLocked waits until release(), so no history append can get through before the
        // test ends.
        hang();
        return shell::platformRecordFiles().openLocked(path, wait, create);
    }
    // Stream writes pass straight through and never wait.
    bool writeStream(Stream stream, std::string_view bytes) override {
        return shell::platformRecordFiles().writeStream(stream, bytes);
    }
    // The flag is set under the mutex and all waiters are woken; once it is set, hang() returns at
    // once for any later call.
    void release() {
        const std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    struct File : shell::RecordFile {
        File(HangingFiles& files, std::unique_ptr<shell::RecordFile> file) : files(files), file(std::move(file)) {}
        bool append(std::string_view bytes) override {
            // Counted per file: the first three appends go through, and the fourth and every later
            // one waits until release().
            if (++appends > 3) files.hang();
            return file->append(bytes);
        }
        std::optional<std::string> readFrom(std::uint64_t from) override { return file->readFrom(from); }
        std::optional<std::uint64_t> size() override { return file->size(); }
        bool truncateTo(std::uint64_t size) override { return file->truncateTo(size); }
        std::string error() const override { return file->error(); }
        HangingFiles& files;
        std::unique_ptr<shell::RecordFile> file;
        int appends = 0;
    };
    // Blocks the calling thread until released_ is true.
    void hang() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return released_; });
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
};

TEST_F(RecordOutcomes, ADiskThatStopsAnsweringHoldsNothingOfTheUpgradeAndTheEndIsBounded) {
    // Kept for the life of the process: the record's writer, let go at the end, still waits in it.
    static HangingFiles& files = *new HangingFiles;
    std::vector<std::string> log, logUnrecorded;
    std::vector<sim::Dialog> dialogs, dialogsUnrecorded;
    std::vector<std::uint8_t> sent, sentUnrecorded;
    // The run without a record is the baseline for the window, the boxes and the bytes sent.
    run({.name = "upgraded"}, std::nullopt, logUnrecorded, dialogsUnrecorded, &sentUnrecorded);

    testing::internal::CaptureStderr();
    // Real time is measured because the virtual clock does not see a write that never returns.
    const auto started = std::chrono::steady_clock::now();
    run({.name = "upgraded"}, dir.path() / "records", log, dialogs, &sent, files);
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(shell::consoleWritten(std::chrono::seconds(10)));
    const std::string said = testing::internal::GetCapturedStderr();
    // Released only after stderr was read, so the messages describe an ending that went on without
    // the hanging writes.
    files.release();

    EXPECT_EQ(log, logUnrecorded);
    EXPECT_EQ(dialogs, dialogsUnrecorded);
    EXPECT_TRUE(sent == sentUnrecorded);
    EXPECT_LT(took, std::chrono::seconds(30));  // a hang, not a timing
    // The record gives up on its files after 3 s, and the message counts what was left unwritten:
    // here one history line and some session lines.
    EXPECT_NE(said.find("record: not written within 3 s, the program ends without them: 1 history line, "),
              std::string::npos)
        << said;
    EXPECT_NE(said.find(" session lines ("), std::string::npos) << said;
}

}  // namespace
