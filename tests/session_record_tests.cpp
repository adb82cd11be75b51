// The record on disk: the digest of the image, history.csv as a spreadsheet reads it, the session
// file line by line, the old sessions pruned, and a folder that cannot be written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "record/console_mirror.h"
#include "record/session_record.h"
#include "record/sha256.h"
#include "record/utf8_text.h"
#include "scoped_environment.h"

namespace {

namespace fs = std::filesystem;

// Hashes the whole string in a single add. value() throws if finish gave no digest, and that fails
// the test.
std::string hexOf(const std::string& text) {
    shell::Sha256 sha;
    sha.add({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    return shell::toHex(sha.finish().value());
}

TEST(Sha256, KnownDigests) {
    EXPECT_EQ(hexOf(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hexOf("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hexOf("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    // Across the 64-byte blocks in uneven pieces: the same as in one.
    const std::string million(1'000'000, 'a');
    shell::Sha256 sha;
    // Pieces of 997 bytes do not line up with 64-byte blocks: 1003 full pieces cover 999,991
    // bytes, and the last piece is the remaining 9.
    for (std::size_t at = 0; at < million.size(); at += 997) {
        const std::size_t n = std::min<std::size_t>(997, million.size() - at);
        sha.add({reinterpret_cast<const std::uint8_t*>(million.data() + at), n});
    }
    EXPECT_EQ(shell::toHex(sha.finish().value()), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// Plain text stays as it is. A comma or quote wraps the field in quotes and doubles the inner
// quotes. A leading =, - or @ gets an apostrophe, placed inside the quotes when the field is
// quoted. The empty text stays empty.
TEST(CsvField, ASpreadsheetReadsEachFieldAsItStands) {
    const std::pair<const char*, const char*> cases[] = {
        {"success", "success"},
        {"a,b", "\"a,b\""},
        {"say \"ok\"", "\"say \"\"ok\"\"\""},
        {"  ERROR: No answer from the Set-Top Box !!", "\"  ERROR: No answer from the Set-Top Box !!\""},
        {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
        {"-1", "'-1"},
        {"@cmd", "'@cmd"},
        {"", ""},
    };
    for (const auto& [text, field] : cases) EXPECT_EQ(shell::csvField(text), field) << text;
}

// Each test gets its own folder, named from the seed and the test name, and the folder is cleared
// first so leftovers from an earlier run cannot count.
struct Folder {
    fs::path path = fs::temp_directory_path() / ("stb-record-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                                  "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    Folder() { fs::remove_all(path); }
    ~Folder() {
        std::error_code ignored;
        // Owner rights are given back before removal, so a folder a test made unwritable can still
        // be deleted. The error codes keep teardown from throwing.
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path, ignored);
    }
};

// Reads in binary and drops a trailing \r, so CRLF and LF files compare alike; a missing file
// gives no lines.
std::vector<std::string> linesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// The start is fixed at 2026-12-15 10:45:12.345 (12'345 ms is 12 s 345 ms), and that time plus the
// program name makes the session file's name.
shell::SessionRecord::Session session(const char* program = "downloader") {
    shell::SessionRecord::Session s{program, "3.3", "/dev/pts/7", {}};
    s.started = std::chrono::sys_days{std::chrono::year{2026} / 12 / 15} + std::chrono::hours(10) +
                std::chrono::minutes(45) + std::chrono::milliseconds(12'345);
    return s;
}

TEST(SessionRecord, WritesEachLineAsItComesAndOneHistoryLineAnAttempt) {
    Folder folder;
    const fs::path image = folder.path / "app1.bin";
    fs::create_directories(folder.path);
    std::ofstream(image, std::ios::binary) << "abc";
    // The clock passed to the record. Log stamps count milliseconds from the clock's value when
    // the record was made, so the first line, logged at 5000, is stamped 0.
    std::int64_t now = 5000;
    // The value of this variable appears in the history line as "bench-1".
    const ScopedEnvironment bench("DOWNLOADER_BENCH", "bench-1");
    {
        shell::SessionRecord record(folder.path, session(), [&] { return now; });
        ASSERT_TRUE(record.settle());
        ASSERT_TRUE(record.writing());
        EXPECT_EQ(record.sessionFile().filename(), "2026-12-15_10-45-12.345_downloader.log");
        record.logLine("WARNING !!! --- Check DOWNLOAD ADDRESS");
        record.ledger().modeChosen("Application 1");
        record.ledger().imageChosen(image.string());
        // The attempt starts 1500 ms after the record is made, so its history time is 10:45:12.345
        // + 1.5 s = 10:45:13.845.
        now += 1500;
        record.ledger().attemptStarted();
        record.ledger().boxSaid("OUI 0x00AABB");
        record.ledger().boxSaid("model 0x1234");
        record.ledger().boxField("oui", "00AABB");
        record.ledger().boxField("model", "1.2");
        record.ledger().boxField("hardware", "1.0");
        record.ledger().stepReached(shell::Step::Upload);
        // Already on disk before anything else happens (a pulled plug loses nothing shown): the
        // writer takes it at once.
        ASSERT_TRUE(record.settle());
        EXPECT_EQ(linesOf(record.sessionFile()).back(), "0\tlog\tWARNING !!! --- Check DOWNLOAD ADDRESS");
        // The attempt ends 2250 ms after it started, which gives the duration "2.250". The stamp
        // of the next lines is 1500 + 2250 = 3750.
        now += 2250;
        record.ledger().bytesSent(3072);
        record.ledger().stepReached(shell::Step::Flash);
        record.logLine("  Flash Write Error !!");
        record.box("error", "Software Upgrade Fail !!!");
        record.ledger().attemptEnded(shell::Outcome::Failed);
    }
    const std::vector<std::string> history = linesOf(folder.path / "history.csv");
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0], shell::SessionRecord::kHistoryHeader);
    // The image appears by file name only, with size 3 and the same digest hexOf("abc") gives. The
    // box lines are joined by "; ", and the last log line is quoted because of its leading spaces.
    // The step "flash" follows the empty columns.
    EXPECT_EQ(history[1],
              "2026-12-15 10:45:13.845,downloader,3.3,Application 1,/dev/pts/7,OUI 0x00AABB; model 0x1234,app1.bin,3,"
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad,3072,failed,"
              "\"  Flash Write Error !!\",2.250,bench-1,00AABB,1.2,1.0,,,,,,flash,3");
    const std::vector<std::string> lines = linesOf(folder.path / "2026-12-15_10-45-12.345_downloader.log");
    // The header plus four stamped lines; only the header and the last two are checked here.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "# downloader 3.3, port /dev/pts/7, started 2026-12-15 10:45:12.345 UTC");
    EXPECT_EQ(lines[3], "3750\tlog\t  Flash Write Error !!");
    EXPECT_EQ(lines[4], "3750\terror\tSoftware Upgrade Fail !!!");
}

TEST(SessionRecord, AnAttemptCutShortByTheEndOfTheProgramIsStoppedAndTheHeaderIsWrittenOnce) {
    Folder folder;
    std::int64_t now = 0;
    // Each record is destroyed at the end of its iteration with an attempt started but never
    // ended. The second run starts one second later, so it gets its own session file.
    for (int run = 0; run < 2; ++run) {
        auto s = session("downloader-legacy");
        s.started += std::chrono::seconds(run);
        shell::SessionRecord record(folder.path, s, [&] { return now; });
        record.ledger().modeChosen("normal");
        record.ledger().attemptStarted();
        record.logLine("  ERROR: Window closed during the upgrade, stopped !!");
    }
    const std::vector<std::string> history = linesOf(folder.path / "history.csv");
    // One header for both runs plus one line per run. Each line has the outcome "stopped" and the
    // last log line quoted, because that line contains commas.
    ASSERT_EQ(history.size(), 3u);
    EXPECT_NE(history[1].find(",stopped,\"  ERROR: Window closed during the upgrade, stopped !!\","), std::string::npos)
        << history[1];
}

TEST(SessionRecord, KeepsTheNewestSessionsAndTouchesNothingElse) {
    Folder folder;
    fs::create_directories(folder.path);
    std::ofstream(folder.path / "history.csv") << shell::SessionRecord::kHistoryHeader << "\r\n";
    // The programs' session files, both programs and the "-N" of a second run in the same
    // millisecond among them, more than are kept.
    std::vector<std::string> sessions;
    // The seconds come from i / 1000 and the milliseconds from i % 1000, so name order equals
    // creation order. The three suffixes rotate, with "downloader-2" being the "-N" form.
    for (int i = 0; i < shell::SessionRecord::kKeepSessions + 5; ++i) {
        char name[80];
        std::snprintf(name, sizeof name, "2025-01-01_00-00-%02d.%03d_%s.log", i / 1000, i % 1000,
                      i % 3 == 0 ? "downloader" : i % 3 == 1 ? "downloader-legacy" : "downloader-2");
        sessions.push_back(name);
        std::ofstream(folder.path / name) << "old\n";
    }
    // Other files of the folder, older by name than any session: never touched.
    std::vector<std::string> others = {"notes.txt", "notes.log", "2025-01-01_00-00-00.000_other.log",
                                       "2025-01-01_00-00-00.000_downloader.log.bak", "2025-01-01_00-00-0x.000_downloader.log",
                                       "2025-01-01_00-00-00.000_downloader-x.log"};
    // 205 unrelated logs, none in the session pattern, so their count cannot make any session go.
    for (int i = 0; i < 205; ++i) others.push_back("2019-build-" + std::to_string(100 + i) + ".log");
    for (const std::string& name : others) std::ofstream(folder.path / name) << "the operator's own file\n";
    // A folder with a session-like name must be left alone.
    fs::create_directories(folder.path / "2025-01-01_00-00-00.001_downloader.log");  // a folder: stays

    shell::SessionRecord record(folder.path, session(), [] { return 0; });
    ASSERT_TRUE(record.settle());
    int kept = 0;
    for (const std::string& name : sessions) kept += fs::exists(folder.path / name);
    // kKeepSessions + 5 old files plus the new one, keeping kKeepSessions in all, means the 6
    // oldest by name are deleted.
    EXPECT_EQ(kept, shell::SessionRecord::kKeepSessions - 1);  // and the new one
    EXPECT_TRUE(fs::exists(record.sessionFile()));
    // The oldest six went.
    for (std::size_t i = 0; i < 6; ++i) EXPECT_FALSE(fs::exists(folder.path / sessions[i])) << sessions[i];
    EXPECT_TRUE(fs::exists(folder.path / sessions[6]));
    for (const std::string& name : others) EXPECT_TRUE(fs::exists(folder.path / name)) << name;
    EXPECT_TRUE(fs::is_directory(folder.path / "2025-01-01_00-00-00.001_downloader.log"));
    EXPECT_TRUE(fs::exists(folder.path / "history.csv"));
}

TEST(SessionRecord, TwoRecordsStartedInTheSameMillisecondGetFilesOfTheirOwn) {
    Folder folder;
    shell::SessionRecord first(folder.path, session(), [] { return 0; });
    // Both records have the same start, so the second must pick a different name rather than share
    // or overwrite the first's file.
    shell::SessionRecord second(folder.path, session(), [] { return 0; });
    first.logLine("first");
    second.logLine("second");
    ASSERT_TRUE(first.settle());
    ASSERT_TRUE(second.settle());
    EXPECT_NE(first.sessionFile(), second.sessionFile());
    EXPECT_EQ(linesOf(first.sessionFile()).back(), "0\tlog\tfirst");
    EXPECT_EQ(linesOf(second.sessionFile()).back(), "0\tlog\tsecond");
}

// Valid UTF-8 passes through unchanged. Any other byte becomes its Latin-1 character in two UTF-8
// bytes, one byte at a time, so a truncated, overlong, surrogate or beyond-U+10FFFF sequence turns
// into one character per byte. A NUL byte is kept, since the string is built with an explicit
// length.
TEST(ValidUtf8, KeepsUtf8AndWritesEveryOtherByteAsItsLatin1Character) {
    const std::pair<std::string, std::string> cases[] = {
        {"rom.bin", "rom.bin"},
        {"caf\xC3\xA9.bin", "caf\xC3\xA9.bin"},                      // UTF-8 stays
        {"caf\xE9.bin", "caf\xC3\xA9.bin"},                           // Latin-1 0xE9: "é"
        {"\xFF\xFE", "\xC3\xBF\xC3\xBE"},                             // "ÿþ"
        {"\xC3", "\xC3\x83"},                                         // a cut sequence at the end
        {"\xC0\xAF", "\xC3\x80\xC2\xAF"},                              // an overlong '/'
        {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},                  // a surrogate
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},                      // four bytes, valid
        {"\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"},       // past U+10FFFF
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(shell::validUtf8(bytes), text) << bytes;
}

TEST(SessionRecord, NamesAndLinesInOtherBytesStayValidUtf8) {
    Folder folder;
    {
        shell::SessionRecord record(folder.path, session(), [] { return 0; });
        record.ledger().imageChosen("/images/caf\xE9.bin");
        record.ledger().attemptStarted();
        // Byte 0xB2 is not valid UTF-8 on its own, so both the session line and the history line
        // are expected to carry it as C2 B2.
        record.logLine("  - Model : VLT\xB2");
        record.ledger().attemptEnded(shell::Outcome::Refused);
        ASSERT_TRUE(record.settle());
        EXPECT_EQ(linesOf(record.sessionFile()).back(), "0\tlog\t  - Model : VLT\xC2\xB2");
    }
    const std::vector<std::string> history = linesOf(folder.path / "history.csv");
    ASSERT_EQ(history.size(), 2u);
    EXPECT_NE(history[1].find(",caf\xC3\xA9.bin,"), std::string::npos) << history[1];
    EXPECT_NE(history[1].find("VLT\xC2\xB2"), std::string::npos) << history[1];
}

TEST(SessionRecord, AFolderThatCannotBeWrittenIsSaidOnceAndNothingFails) {
    Folder folder;
    // A file where the folder should be: it cannot be made.
    fs::create_directories(folder.path);
    std::ofstream(folder.path / "taken") << "x";
    testing::internal::CaptureStderr();
    {
        // The record folder would have to be made under a regular file, which cannot be done, so
        // writing() is false. The later calls must still return without failing.
        shell::SessionRecord record(folder.path / "taken", session(), [] { return 0; });
        EXPECT_FALSE(record.writing());
        record.logLine("a line");
        record.ledger().attemptStarted();
        record.ledger().attemptEnded(shell::Outcome::Success);
    }
    // The captured output is read only after consoleWritten reports, within ten seconds, that the
    // console output has gone out.
    ASSERT_TRUE(shell::consoleWritten(std::chrono::seconds(10)));
    const std::string said = testing::internal::GetCapturedStderr();
    // Many calls, yet exactly one line about the folder not being recorded.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("not recorded"), std::string::npos);
}

#ifndef _WIN32
// Order of choice: DOWNLOADER_RECORD_DIR "off" means no folder, and any other value is used as
// given. When it is unset, an absolute XDG_STATE_HOME plus stb-downloader is used, else HOME plus
// .local/state/stb-downloader.
TEST(SessionRecord, TheFolderFollowsTheEnvironment) {
    struct Saved {
        std::vector<std::pair<const char*, std::optional<std::string>>> values;
        // The three variables are saved and then put back in the destructor, because the test sets
        // them for the whole process.
        Saved() {
            for (const char* name : {"DOWNLOADER_RECORD_DIR", "XDG_STATE_HOME", "HOME"}) {
                const char* v = std::getenv(name);
                values.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
            }
        }
        ~Saved() {
            for (const auto& [name, v] : values) v ? ::setenv(name, v->c_str(), 1) : ::unsetenv(name);
        }
    } saved;
    const auto set = [](const char* name, const char* value) {
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    };
    set("DOWNLOADER_RECORD_DIR", "off");
    EXPECT_FALSE(shell::recordFolder().has_value());
    set("DOWNLOADER_RECORD_DIR", "/tmp/records");
    EXPECT_EQ(shell::recordFolder(), fs::path("/tmp/records"));
    set("DOWNLOADER_RECORD_DIR", nullptr);
    set("XDG_STATE_HOME", "/var/state");
    EXPECT_EQ(shell::recordFolder(), fs::path("/var/state/stb-downloader"));
    set("XDG_STATE_HOME", "relative");  // not an absolute path: ignored, as the convention says
    set("HOME", "/home/op");
    EXPECT_EQ(shell::recordFolder(), fs::path("/home/op/.local/state/stb-downloader"));
}
#endif

}  // namespace
