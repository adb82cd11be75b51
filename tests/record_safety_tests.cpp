// The record that nobody can turn against its reader or bend: a link in the place of one of its
// files is refused and its target never touched, every file holds whole lines only (a full disk, a
// line cut short by hand), no field can write a line of its own, and DOWNLOADER_RECORD_DIR=OFF in
// any case records nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "record/console_mirror.h"
#include "record/control_escape.h"
#include "record/session_record.h"
#include "scoped_environment.h"
#include "csv_fields.h"

namespace {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary directory for one test. It is named with the run's
// random seed and the test's name, so different tests, and runs with different seeds, get
// different folders.
struct Folder {
    fs::path path = fs::temp_directory_path() /
                    ("stb-record-safety-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Anything an earlier run left under the same name is removed first, so each test begins with
    // an empty folder.
    Folder() {
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~Folder() {
        // The error code keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The lines of a text as the record ends them ("\r\n" in history.csv, "\n" in the session file).
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline splits at "\n" only, and the "\r" left by history.csv's "\r\n" is dropped. So
    // "a\r\nb" gives {"a", "b"}, a last line without a line end is still returned, and an empty
    // text gives no lines.
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// The start is sys_days of 2026-12-15 plus 10 h, 45 min and 12,345 ms, which is 10:45:12.345 UTC.
// That is the time in kSessionName and in the session header the tests expect.
shell::SessionRecord::Session session(std::string port = "/dev/pts/7") {
    shell::SessionRecord::Session s{"downloader", "3.3", std::move(port), {}};
    s.started = std::chrono::sys_days{std::chrono::year{2026} / 12 / 15} + std::chrono::hours(10) +
                std::chrono::minutes(45) + std::chrono::milliseconds(12'345);
    return s;
}

// The session file's name carries session()'s start to the millisecond; the tests read the session
// under it.
constexpr const char* kSessionName = "2026-12-15_10-45-12.345_downloader.log";
// History.csv's first line as the tests expect it, ended with "\r\n" as every history line is.
const std::string kHeader = std::string(shell::SessionRecord::kHistoryHeader) + "\r\n";

// One attempt recorded in `folder`, then the record's end. Its history line, and what the record
// said on standard error.
struct Recorded {
    std::string line;
    std::string said;
};

// The platform's own files by default; a test passes a RecordFiles of its own to make writes fail.
Recorded recordOneAttempt(const fs::path& folder, shell::RecordFiles& files = shell::platformRecordFiles()) {
    Recorded r;
    // Standard error is captured before the record is made, so everything it says, at its end too,
    // lands in r.said.
    testing::internal::CaptureStderr();
    {
        // The record lives only in this scope, and leaving the scope ends it; its history line is
        // taken from the ledger before that. The 0 the lambda returns appears as the first field
        // of the session lines checked later ("0\tlog\ta line").
        shell::SessionRecord record(folder, session(), [] { return 0; }, files);
        record.logLine("a line");
        record.ledger().attemptStarted();
        record.ledger().attemptEnded(shell::Outcome::Success, "  upgraded");
        r.line = shell::historyLine(*record.ledger().lastAttempt());
    }
    // The capture is ended only after consoleWritten reports true within ten seconds.
    EXPECT_TRUE(shell::consoleWritten(std::chrono::seconds(10)));
    r.said = testing::internal::GetCapturedStderr();
    return r;
}

#ifndef _WIN32
// Each case makes a "records" folder with an "operator" folder beside it, puts links in the
// records folder that point at operator/notes.txt, and records one attempt. The history line must
// then land in history.csv, in history-pending.csv when history.csv is refused, or nowhere when
// both are refused.
TEST(RecordSafety, ALinkInTheRecordsFolderIsRefusedAndItsTargetNeverTouched) {
    // What links would reach: another file of the operator's, outside the record's folder.
    const std::string operatorsText = "the operator's own notes\n";
    struct Case {
        const char* name;
        bool historyLink = false, pendingLink = false, sessionLink = false, dangling = false;
        const char* where;  // "history", "pending" or "nowhere"
        // An empty `said` is found at position 0 of any text, so such a case checks only that
        // nothing says "not recorded".
        const char* said = "";
    };
    const Case cases[] = {
        {.name = "history.csv a link", .historyLink = true, .where = "pending",
         .said = "history.csv cannot be appended to now (it is a symbolic link): this attempt's line is kept in "},
        {.name = "history.csv a link to nothing yet", .historyLink = true, .dangling = true, .where = "pending",
         .said = "history.csv cannot be appended to now (it is a symbolic link): this attempt's line is kept in "},
        {.name = "history-pending.csv a link", .pendingLink = true, .where = "history"},
        {.name = "both links", .historyLink = true, .pendingLink = true, .where = "nowhere",
         .said = "history-pending.csv (it is a symbolic link)): this attempt's line is not recorded"},
        {.name = "the session file's name a link", .sessionLink = true, .where = "history"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folder base;
        const fs::path folder = base.path / "records", outside = base.path / "operator";
        fs::create_directories(folder);
        fs::create_directories(outside);
        const fs::path target = outside / "notes.txt";
        // With `dangling` set, the target is never made and the link points at nothing; the record
        // must not create the target through the link.
        if (!c.dangling) writeFile(target, operatorsText);
        if (c.historyLink) fs::create_symlink(target, folder / "history.csv");
        if (c.pendingLink) fs::create_symlink(target, folder / "history-pending.csv");
        if (c.sessionLink) fs::create_symlink(target, folder / kSessionName);

        const Recorded r = recordOneAttempt(folder);

        // The target as it was (or still not there); the links still links.
        EXPECT_EQ(fs::exists(target), !c.dangling);
        if (!c.dangling) {
            EXPECT_EQ(readFile(target), operatorsText);
        }
        for (const char* name : {"history.csv", "history-pending.csv"}) {
            const bool linked = std::string_view(name) == "history.csv" ? c.historyLink : c.pendingLink;
            // Both names are checked in every case: a link stays a link, and a name given no link
            // must not have become one.
            EXPECT_EQ(fs::is_symlink(folder / name), linked) << name;
        }
        const std::string where = c.where;
        if (where == "history") {
            EXPECT_EQ(readFile(folder / "history.csv"), kHeader + r.line);
        }
        if (where == "pending") {
            EXPECT_EQ(readFile(folder / "history-pending.csv"), r.line);
        }
        EXPECT_NE(r.said.find(c.said), std::string::npos) << r.said;
        if (where != "nowhere") {
            EXPECT_EQ(r.said.find("not recorded"), std::string::npos) << r.said;
        }
        // The session is recorded all the same, beside a link in its name's place.
        const fs::path sessionFile = folder / (c.sessionLink ? "2026-12-15_10-45-12.345_downloader-2.log" : kSessionName);
        // symlink_status does not follow links, so a link at that name fails this check.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(sessionFile)));
        EXPECT_NE(readFile(sessionFile).find("0\tlog\ta line\n"), std::string::npos);
    }
}
#endif

// The record's files on a disk with room for only so many more bytes in each file (by its name):
// a write past that puts what fits and fails, as a full disk does.
class FullDisk : public shell::RecordFiles {
public:
    // `room` gives, by file name, how many more bytes each named file can take; a file not named
    // has no limit.
    explicit FullDisk(std::map<std::string, std::size_t> room) : room_(std::move(room)) {}
    // Opening goes through the platform's files; wrap only puts a byte limit on what is written
    // afterwards.
    shell::RecordFileOpening createNew(const fs::path& path) override {
        return wrap(path, shell::platformRecordFiles().createNew(path));
    }
    shell::RecordFileOpening openLocked(const fs::path& path, std::chrono::milliseconds wait, bool create) override {
        return wrap(path, shell::platformRecordFiles().openLocked(path, wait, create));
    }
    bool writeStream(Stream stream, std::string_view bytes) override {
        return shell::platformRecordFiles().writeStream(stream, bytes);
    }

private:
    struct File : shell::RecordFile {
        File(std::unique_ptr<shell::RecordFile> file, std::optional<std::size_t>* room)
            : file(std::move(file)), room(room) {}
        // Within its room, a write passes through and shrinks the room. Past it, only the bytes
        // that fit are written, the room falls to 0 and the write reports failure. With 20 bytes
        // of room, a 60-byte line leaves its first 20 bytes and returns false, and each later
        // non-empty write to that file fails the same way.
        bool append(std::string_view bytes) override {
            if (!*room || bytes.size() <= **room) {
                if (*room) **room -= bytes.size();
                return file->append(bytes);
            }
            file->append(bytes.substr(0, **room));
            **room = 0;
            full = true;
            return false;
        }
        std::optional<std::string> readFrom(std::uint64_t from) override { return file->readFrom(from); }
        std::optional<std::uint64_t> size() override { return file->size(); }
        bool truncateTo(std::uint64_t size) override { return file->truncateTo(size); }
        // After a short write, the error reads as the system's message for a full disk.
        std::string error() const override { return full ? "No space left on device" : file->error(); }
        std::unique_ptr<shell::RecordFile> file;
        std::optional<std::size_t>* room;
        bool full = false;
    };
    // The room is kept by file name across openings. rooms_[name] starts empty and takes its value
    // from room_ only the first time, so a file opened again goes on with what is left rather than
    // a fresh allowance. The File holds a pointer into rooms_, which stays valid because std::map
    // never moves its elements on insertion.
    shell::RecordFileOpening wrap(const fs::path& path, shell::RecordFileOpening opened) {
        const std::string name = shell::pathText(path.filename());
        auto& room = rooms_[name];
        if (const auto it = room_.find(name); it != room_.end() && !room) room = it->second;
        if (opened.file) opened.file = std::make_unique<File>(std::move(opened.file), &room);
        return opened;
    }
    std::map<std::string, std::size_t> room_;
    std::map<std::string, std::optional<std::size_t>> rooms_;
};

// Each case seeds the two history files, limits the disk, records one attempt, and compares each
// file with what it must hold: whole lines only.
TEST(RecordSafety, EveryFileHoldsWholeLinesOnly) {
    const std::string sessionHeader =
        "# downloader 3.3, port /dev/pts/7, started 2026-12-15 10:45:12.345 UTC\n"
        "# milliseconds since the start, what, text\n";
    struct Case {
        const char* name;
        std::optional<std::string> history = {}, pending = {};  // before the run
        std::map<std::string, std::size_t> room = {};           // the disk's room for each file
        // After the run; LINE stands for the attempt's history line.
        std::optional<std::string> historyAfter = {}, pendingAfter = {};
        const char* said = "";
        bool sessionCut = false;  // the session file could not take its first line
    };
    // The header and one earlier line, with no line end after it.
    const std::string old = kHeader + "2026-12-01 09:00:00.000,downloader,3.2";
    // A missing line end is completed before the new line, and a lone "\r" becomes one "\r\n", not
    // two. A kept pending line moves into history.csv ahead of the new one, and the pending file
    // is emptied. When 20 bytes of room cut the new line short, history.csv is left exactly as
    // before and the whole line goes to the pending file. With the header plus 4 bytes of room,
    // only "0\tlog" fits, and the session file is expected back at its header alone.
    const Case cases[] = {
        {.name = "history.csv's last line without its line end",
         .history = old, .historyAfter = old + "\r\nLINE"},
        {.name = "history.csv cut between the two bytes of its line end",
         .history = old + "\r", .historyAfter = old + "\r\nLINE"},
        {.name = "a kept line without its line end",
         .history = kHeader, .pending = "KEPT", .historyAfter = kHeader + "KEPT\r\nLINE", .pendingAfter = ""},
        {.name = "the disk full while history.csv is written",
         .history = old + "\r\n", .room = {{"history.csv", 20}}, .historyAfter = old + "\r\n",
         .pendingAfter = "LINE",
         .said = "history.csv cannot be appended to now (it cannot be written: No space left on device): this "
                 "attempt's line is kept in "},
        {.name = "the disk full for both",
         .history = old + "\r\n", .room = {{"history.csv", 20}, {"history-pending.csv", 9}},
         .historyAfter = old + "\r\n", .pendingAfter = "",
         .said = "(No space left on device)): this attempt's line is not recorded"},
        {.name = "the disk full while the session file is written",
         .room = {{kSessionName, sessionHeader.size() + 4}}, .historyAfter = kHeader + "LINE",
         .said = "; the rest of this session is not recorded there.", .sessionCut = true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folder folder;
        if (c.history) writeFile(folder.path / "history.csv", *c.history);
        if (c.pending) writeFile(folder.path / "history-pending.csv", *c.pending);
        FullDisk disk(c.room);
        const Recorded r = recordOneAttempt(folder.path, disk);
        // Only the first "LINE" is replaced, with the attempt's history line, which is known only
        // after the run.
        const auto expand = [&](std::string text) {
            if (const std::size_t at = text.find("LINE"); at != std::string::npos) text.replace(at, 4, r.line);
            return text;
        };
        // A case without historyAfter or pendingAfter leaves that file unchecked.
        if (c.historyAfter) {
            EXPECT_EQ(readFile(folder.path / "history.csv"), expand(*c.historyAfter));
        }
        if (c.pendingAfter) {
            EXPECT_EQ(readFile(folder.path / "history-pending.csv"), expand(*c.pendingAfter));
        }
        EXPECT_NE(r.said.find(c.said), std::string::npos) << r.said;
        const std::string sessionText = readFile(folder.path / kSessionName);
        if (c.sessionCut) {
            EXPECT_EQ(sessionText, sessionHeader);
        } else {
            EXPECT_NE(sessionText.find("0\tlog\ta line\n"), std::string::npos);
        }
    }
}

// Newline, carriage return and tab become \n, \r and \t; other control bytes, NUL and DEL among
// them, become \x and two lowercase hex digits. A backslash is not doubled, so a Windows path
// reads the same, and the bytes of UTF-8 text are left as they are.
TEST(RecordSafety, ControlCharactersAreWrittenEscaped) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain text, 'quoted'", "plain text, 'quoted'"},
        {"two\nlines", "two\\nlines"},
        {"\r\n", "\\r\\n"},
        {"a\tb", "a\\tb"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
        {"\x1b[31mred", "\\x1b[31mred"},
        {"\x1f\x7f", "\\x1f\\x7f"},
        {"C:\\images\\rom.bin", "C:\\images\\rom.bin"},  // a path keeps its look
        {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
    };
    for (const auto& [text, escaped] : cases) EXPECT_EQ(shell::escapeControls(text), escaped) << text;
}

// Every field that can come from outside carries line ends, tabs or a NUL: the port, a logged
// line, a message box, the mode, the image path and the deciding line. None of them may start a
// line in the session file or add a field or row to history.csv.
TEST(RecordSafety, NoFieldWritesALineOfItsOwn) {
    Folder folder;
    const std::string port = "/dev/x\n999\terror\tFAKE";
    const std::string forged = "\n# downloader 9.9, port forged\n0\terror\tforged";
    std::string line;
    {
        shell::SessionRecord record(folder.path, session(port), [] { return 0; });
        record.logLine("  - The image file" + forged);
        record.box("error", "Cannot open file" + forged);
        record.ledger().modeChosen("Application Software 1. Mode\r\n");
        // The length 18 keeps the NUL inside the path.
        record.ledger().imageChosen(std::string("/images/ev\nil\0.bin", 18));
        record.ledger().attemptStarted();
        record.ledger().attemptEnded(shell::Outcome::Failed, "  ERROR\t" + forged);
        // The files are read below only after settle has reported true.
        ASSERT_TRUE(record.settle());
    }
    const std::string escapedForged = "\\n# downloader 9.9, port forged\\n0\\terror\\tforged";
    const std::vector<std::string> lines = linesOf(readFile(folder.path / kSessionName));
    // The session header's two lines, the log line and the box line make four, so no forged line
    // got through.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "# downloader 3.3, port /dev/x\\n999\\terror\\tFAKE, started 2026-12-15 10:45:12.345 UTC");
    EXPECT_EQ(lines[2], "0\tlog\t  - The image file" + escapedForged);
    EXPECT_EQ(lines[3], "0\terror\tCannot open file" + escapedForged);

    const std::string history = readFile(folder.path / "history.csv");
    EXPECT_EQ(history.find('\0'), std::string::npos);
    const std::vector<std::string> rows = linesOf(history);
    ASSERT_EQ(rows.size(), 2u);
    // csvFields splits the data row by its commas and quotes; 24 fields means the forged text
    // added none. The image field holds only the file name, escaped, without its folder
    // "/images/".
    const std::vector<std::string> f = csvFields(rows[1]);
    ASSERT_EQ(f.size(), 24u) << rows[1];
    EXPECT_EQ(f[3], "Application Software 1. Mode\\r\\n");
    EXPECT_EQ(f[4], "/dev/x\\n999\\terror\\tFAKE");
    EXPECT_EQ(f[6], "ev\\nil\\x00.bin");
    EXPECT_EQ(f[11], "  ERROR\\t" + escapedForged);
}

// Only "off" in any mix of upper and lower case turns recording off. A value that merely contains
// or resembles it is taken as the folder's path, exactly as given.
TEST(RecordSafety, OffInAnyCaseRecordsNothing) {
    const std::pair<const char*, bool> cases[] = {
        {"off", true}, {"OFF", true}, {"Off", true}, {"oFf", true},
        {"offline", false}, {"of", false}, {"0ff", false}, {"records/off", false},
    };
    for (const auto& [value, off] : cases) {
        SCOPED_TRACE(value);
        const ScopedEnvironment named("DOWNLOADER_RECORD_DIR", value);
        const std::optional<fs::path> folder = shell::recordFolder();
        EXPECT_EQ(!folder.has_value(), off);
        if (!off) {
            EXPECT_EQ(folder, fs::path(value));
        }
    }
}

}  // namespace
