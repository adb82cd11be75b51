// The session's record of whole upgrades on the virtual clock: for each way an attempt can end, the
// line history.csv gets, and the session file holding what the window showed, line for line. The
// hidden words are in no record, and a folder that cannot be written changes nothing of the upgrade.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "current/downloader.h"
#include "current/modes.h"
#include "current_test_files.h"
#include "keywords.h"
#include "legacy/legacy_downloader.h"
#include "protocol/failure_lines.h"
#include "record/console_record.h"
#include "record/session_record.h"
#include "sim/current_box.h"
#include "sim/legacy_box.h"
#include "sim/virtual_desk.h"
#include "sim/virtual_link.h"

namespace {

using namespace current_test;
using Step = sim::CurrentBoxStep;

constexpr int kMode = 3;  // application software 1
constexpr std::size_t kImageLength = 23 * 1024 - 300;

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The fields of a CSV line as written (quoted fields hold no line ends here).
std::vector<std::string> csvFields(const std::string& line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') fields.back() += line[++i];
        else if (c == '"') quoted = !quoted;
        else if (c == ',' && !quoted) fields.emplace_back();
        else fields.back() += c;
    }
    return fields;
}

struct Recorded {
    std::vector<std::string> history;  // lines, without the header
    std::vector<std::string> logLines;
    std::vector<sim::Dialog> boxes;
    std::string everything;            // every byte of every record file
};

Recorded readRecords(const fs::path& folder) {
    Recorded r;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string text = readAll(entry.path());
        r.everything += text;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (entry.path().filename() == "history.csv") {
                if (line != shell::SessionRecord::kHistoryHeader) r.history.push_back(line);
                continue;
            }
            if (line.starts_with("#")) continue;
            const std::size_t kindAt = line.find('\t') + 1;
            const std::size_t textAt = line.find('\t', kindAt) + 1;
            const std::string kind = line.substr(kindAt, textAt - kindAt - 1);
            if (kind == "log") r.logLines.push_back(line.substr(textAt));
            else r.boxes.push_back({kind, line.substr(textAt)});
        }
    }
    return r;
}

struct Outcome {
    std::string name;
    bool legacy = false;
    std::function<void(sim::CurrentBoxSettings&)> currentSetup = {};
    std::function<void(sim::LegacyBoxSettings&)> legacySetup = {};
    bool closeDuringUpload = false;
    std::string outcome;
    std::string decidingLine;
    bool someBytesSent = false;
    bool boxIdentified = true;
};

class RecordOutcomes : public ::testing::Test {
protected:
    void SetUp() override {
        writeFile(std::string(current::modeInfo(kMode).includeFile), IncludeLines{}.text());
        writeImage("image.bin", kImageLength);
        writeFile("install.inc", "001A2B\r\nVLT-2000\r\n01.05\r\n01.05\r\n");
        writeImage("rom.bin", 65'536 + 10 * 1024);
    }

    // Runs one program against its box with a record in `folder`; the window's log and boxes.
    void run(const Outcome& c, const std::optional<fs::path>& folder, std::vector<std::string>& log,
             std::vector<sim::Dialog>& dialogs, std::vector<std::uint8_t>* sent = nullptr) {
        sim::CurrentBox currentBox;
        sim::LegacyBox legacyBox;
        if (c.currentSetup) c.currentSetup(currentBox.settings());
        if (c.legacySetup) c.legacySetup(legacyBox.settings());
        sim::VirtualLink link(c.legacy ? static_cast<sim::Box*>(&legacyBox) : &currentBox);
        sim::VirtualDesk desk(link);
        shell::SessionRecord record(folder, {c.legacy ? "downloader-legacy" : "downloader", c.legacy ? "1.10" : "3.3",
                                             "COM1"},
                                    [&link] { return link.nowMs(); });
        desk.setRecord(&record);
        current::Downloader current(desk, link, record);
        legacy::LegacyDownloader legacy(desk, link, record);
        if (c.legacy) desk.attach(legacy);
        else desk.attach(current);
        if (c.closeDuringUpload)
            desk.onLog = [&](const std::string& line) {
                if (line == "3. Start DownLoad") desk.userClosesAt(link.nowMs() + 5);
            };
        desk.create();
        if (!c.legacy) desk.typeAt(500, config::kModeKeywords[kMode - 1]);
        EXPECT_TRUE(desk.runUntilClosed(120'000));
        log = desk.log;
        dialogs = desk.dialogs;
        if (sent) *sent = link.sent();
        EXPECT_TRUE(record.settle());
    }

    WorkingDir dir{"stb-record-outcomes"};
};

TEST_F(RecordOutcomes, EachWayAnAttemptEndsIsOneHistoryLineAndTheSessionFileHoldsTheWindow) {
    const Outcome cases[] = {
        {.name = "upgraded", .outcome = "success", .decidingLine = "Please Turn Off and On the STB set !!!",
         .someBytesSent = true},
        {.name = "another model",
         .currentSetup = [](auto& s) { s.modelCode = {0x09, 0x09}; },
         .outcome = "refused",
         .decidingLine = "  - Invalid Model Code !!"},
        {.name = "another software number",
         .currentSetup = [](auto& s) { s.softwareNumber = 7; },
         .outcome = "refused",
         .decidingLine = "  ERROR:MisMatch Software Number !!",
         .boxIdentified = false},
        {.name = "bad flash mark",
         .currentSetup = [](auto& s) { s.badMark = 2; },
         .outcome = "failed",
         .decidingLine = "  Flash Write Error !!",
         .someBytesSent = true},
        {.name = "cable pulled while the flash is written",
         .currentSetup = [](auto& s) { s.hangUpFrom = Step::FlashMarks; },
         .outcome = "stopped",
         .decidingLine = std::string(shell::kPortLostLine),
         .someBytesSent = true},
        {.name = "window closed during the upload",
         .closeDuringUpload = true,
         .outcome = "stopped",
         .decidingLine = std::string(shell::kWindowClosedLine),
         .someBytesSent = true},
        {.name = "legacy upgraded", .legacy = true, .outcome = "success",
         .decidingLine = "Please Turn Off and On  !!!", .someBytesSent = true},
        {.name = "legacy box with the final software",
         .legacy = true,
         .legacySetup = [](auto& s) { s.softwareMinor = 5; },
         .outcome = "refused",
         .decidingLine = "  - This STB software version is final !!"},
    };
    for (const Outcome& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir.path() / ("records-" + std::to_string(&c - cases));
        std::vector<std::string> log;
        std::vector<sim::Dialog> dialogs;
        run(c, folder, log, dialogs);

        const Recorded r = readRecords(folder);
        EXPECT_EQ(r.logLines, log);
        EXPECT_EQ(r.boxes, dialogs);
        ASSERT_EQ(r.history.size(), 1u);
        const std::vector<std::string> f = csvFields(r.history[0]);
        ASSERT_EQ(f.size(), 13u) << r.history[0];
        EXPECT_EQ(f[1], c.legacy ? "downloader-legacy" : "downloader");
        EXPECT_EQ(f[3], c.legacy ? "normal" : "Application Software 1. Mode");
        EXPECT_EQ(f[4], "COM1");
        EXPECT_EQ(!f[5].empty(), c.boxIdentified) << f[5];
        if (c.boxIdentified) EXPECT_TRUE(f[5].starts_with("OUI ")) << f[5];
        EXPECT_EQ(f[6], c.legacy ? "rom.bin" : "image.bin");
        EXPECT_EQ(f[7], std::to_string(fs::file_size(c.legacy ? "rom.bin" : "image.bin")));
        EXPECT_EQ(f[8].size(), 64u);
        EXPECT_EQ(std::stoll(f[9]) > 0, c.someBytesSent) << f[9];
        EXPECT_EQ(f[10], c.outcome);
        EXPECT_EQ(f[11], c.decidingLine);
        // The hidden words are typed, never shown, never recorded.
        EXPECT_EQ(r.everything.find(config::kModeKeywords[kMode - 1]), std::string::npos);
        EXPECT_EQ(r.everything.find(config::kSupervisorKeyword), std::string::npos);
    }
}

TEST_F(RecordOutcomes, ASupervisorUpgradeIsRecordedUnderItsModeName) {
    const fs::path folder = dir.path() / "records";
    sim::LegacyBox box;
    sim::VirtualLink link(&box);
    sim::VirtualDesk desk(link);
    shell::SessionRecord record(folder, {"downloader-legacy", "1.10", "COM1"}, [&link] { return link.nowMs(); });
    desk.setRecord(&record);
    legacy::LegacyDownloader downloader(desk, link, record);
    desk.attach(downloader);
    desk.typeAt(300, config::kSupervisorKeyword);
    desk.create();
    ASSERT_TRUE(desk.runUntilClosed(120'000));
    ASSERT_TRUE(record.settle());
    const Recorded r = readRecords(folder);
    ASSERT_EQ(r.history.size(), 1u);
    const std::vector<std::string> f = csvFields(r.history[0]);
    EXPECT_EQ(f[3], "supervisor");
    EXPECT_EQ(f[10], "success");
    EXPECT_EQ(f[9], std::to_string(65'536 + 10 * 1024));
    EXPECT_EQ(r.everything.find(config::kSupervisorKeyword), std::string::npos);
}

TEST_F(RecordOutcomes, AFolderThatCannotBeWrittenChangesNothingOfTheUpgrade) {
    const Outcome upgrade{.name = "upgraded"};
    std::vector<std::string> log, logUnrecorded;
    std::vector<sim::Dialog> dialogs, dialogsUnrecorded;
    std::vector<std::uint8_t> sent, sentUnrecorded;
    writeFile("not-a-folder", "x");
    testing::internal::CaptureStderr();
    run(upgrade, dir.path() / "not-a-folder", log, dialogs, &sent);
    ASSERT_TRUE(shell::consoleWritten(std::chrono::seconds(10)));
    const std::string said = testing::internal::GetCapturedStderr();
    run(upgrade, std::nullopt, logUnrecorded, dialogsUnrecorded, &sentUnrecorded);
    EXPECT_NE(said.find("not recorded"), std::string::npos);
    EXPECT_EQ(log, logUnrecorded);
    EXPECT_EQ(dialogs, dialogsUnrecorded);
    EXPECT_EQ(dialogs.back(), (sim::Dialog{"message", "Congraturation! Software Upgrade OK !!!!"}));
    EXPECT_TRUE(sent == sentUnrecorded);
}

}  // namespace
