// The record on Windows: history.csv held open without sharing (as a spreadsheet holds it) through
// a whole upgrade loses nothing, and the record folder comes from the wide API, so a folder or an
// account name outside ASCII works.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "legacy/legacy_downloader.h"
#include "record/session_record.h"
#include "sim/legacy_box.h"
#include "sim/virtual_desk.h"
#include "sim/virtual_link.h"

#ifndef SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
// Defined here only where the headers lack it; the symbolic-link test passes it so that a link can
// be made without elevated rights.
#define SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE 0x2
#endif

namespace {

namespace fs = std::filesystem;

// Reads in binary mode and drops one trailing '\r' per line, so "a\r\nb" gives {"a", "b"} whatever
// the line ends are; a file that cannot be opened gives an empty list.
std::vector<std::string> linesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

class Win32Record : public testing::Test {
protected:
    // Leftovers of an earlier run are removed first. The working directory becomes dir, so the
    // downloader finds install.inc and rom.bin (65,536 + 3,072 bytes) by their bare names.
    void SetUp() override {
        fs::remove_all(dir);
        fs::create_directories(folder);
        previous = fs::current_path();
        fs::current_path(dir);
        std::ofstream("install.inc", std::ios::binary) << "001A2B\r\nVLT-2000\r\n01.05\r\n01.05\r\n";
        std::ofstream("rom.bin", std::ios::binary) << std::string(65'536 + 3 * 1024, 'x');
    }
    // The old working directory is restored before dir is removed, because Windows does not delete
    // a directory that is some process's current one.
    void TearDown() override {
        fs::current_path(previous);
        fs::remove_all(dir);
    }

    // downloader-legacy upgrades a box in normal mode, recorded in `folder`.
    void upgrade() {
        sim::LegacyBox box;
        sim::VirtualLink link(&box);
        sim::VirtualDesk desk(link);
        // The record's clock is the link's simulated time, so its times follow the simulation
        // rather than the wall clock.
        shell::SessionRecord record(folder, {"downloader-legacy", "1.10", "COM1"}, [&link] { return link.nowMs(); });
        // The record is attached to the desk before create(), so the whole session is logged.
        desk.setRecord(&record);
        legacy::LegacyDownloader downloader(desk, link, record.ledger());
        desk.attach(downloader);
        desk.create();
        ASSERT_TRUE(desk.runUntilClosed(120'000));
        ASSERT_EQ(desk.dialogs.back(), (sim::Dialog{"message", "Software Upgrade OK !!!!"}));
    }

    // Non-ASCII characters in both names make every path here go through the wide API.
    const fs::path dir = fs::temp_directory_path() / L"stb-win32-record-\u00e9\u8a18";
    const fs::path folder = dir / L"records \u00c5";
    fs::path previous;
};

TEST_F(Win32Record, AHistoryHeldOpenWithoutSharingThroughAnUpgradeLosesNothing) {
    const fs::path history = folder / L"history.csv";
    std::ofstream(history, std::ios::binary) << shell::SessionRecord::kHistoryHeader << "\r\n";
    // Share mode 0 keeps everyone else out of history.csv until CloseHandle, as a spreadsheet
    // holding it would.
    const HANDLE held = CreateFileW(history.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    upgrade();
    CloseHandle(held);
    // While history.csv was held, its one line went to history-pending.csv and history.csv kept
    // only its header.
    EXPECT_EQ(linesOf(history).size(), 1u);
    ASSERT_EQ(linesOf(folder / L"history-pending.csv").size(), 1u);

    // With history.csv free again, this upgrade moves the pending line in and adds its own: header
    // plus two lines, and pending left empty.
    upgrade();
    const std::vector<std::string> lines = linesOf(history);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], shell::SessionRecord::kHistoryHeader);
    for (std::size_t i = 1; i < 3; ++i) EXPECT_NE(lines[i].find(",downloader-legacy,"), std::string::npos) << lines[i];
    // Each line starts with its start time, so plain string order is time order.
    EXPECT_LT(lines[1], lines[2]);  // in order: they start with their start times
    EXPECT_TRUE(linesOf(folder / L"history-pending.csv").empty());
    // The first session file says where its line went.
    std::vector<fs::path> sessions;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == L".log") sessions.push_back(entry.path());
    ASSERT_EQ(sessions.size(), 2u);
    // Sorted by name, sessions[0] is taken as the first upgrade's file.
    std::sort(sessions.begin(), sessions.end());
    bool said = false;
    for (const std::string& line : linesOf(sessions[0]))
        said = said || (line.find("\trecord\t") != std::string::npos && line.find("history-pending.csv") != std::string::npos);
    EXPECT_TRUE(said);
}

TEST_F(Win32Record, TheFolderComesFromTheWideApi) {
    // The old value is saved so that the end of the test can put it back.
    const wchar_t* saved = _wgetenv(L"DOWNLOADER_RECORD_DIR");
    const std::wstring before = saved ? saved : L"";
    ASSERT_EQ(_wputenv_s(L"DOWNLOADER_RECORD_DIR", folder.c_str()), 0);
    EXPECT_EQ(shell::recordFolder(), folder);
    {
        shell::SessionRecord record(shell::recordFolder(), {"downloader", "3.3", "COM1"}, [] { return 0; });
        record.logLine("a line");
        ASSERT_TRUE(record.settle());
        EXPECT_TRUE(record.writing());
        EXPECT_EQ(record.sessionFile().parent_path(), folder);
        EXPECT_EQ(linesOf(record.sessionFile()).back(), "0\tlog\ta line");
    }
    // "off" in any letter case turns the record off.
    for (const wchar_t* off : {L"off", L"OFF", L"Off"}) {
        ASSERT_EQ(_wputenv_s(L"DOWNLOADER_RECORD_DIR", off), 0);
        EXPECT_FALSE(shell::recordFolder().has_value());
    }
    // An empty value falls back to an absolute folder named stb-downloader.
    ASSERT_EQ(_wputenv_s(L"DOWNLOADER_RECORD_DIR", L""), 0);
    const std::optional<fs::path> local = shell::recordFolder();
    ASSERT_TRUE(local.has_value());
    EXPECT_TRUE(local->is_absolute());
    EXPECT_EQ(local->filename(), L"stb-downloader");
    _wputenv_s(L"DOWNLOADER_RECORD_DIR", before.c_str());
}

// A symbolic link in history.csv's place (a reparse point) is refused, not followed: the line is
// kept beside it and the link's target stays as it was.
TEST_F(Win32Record, ALinkInHistorysPlaceIsRefusedAndItsTargetUntouched) {
    const fs::path target = dir / "operator-notes.txt";
    std::ofstream(target, std::ios::binary) << "the operator's own notes\r\n";
    // Some systems say yes and make none (Wine 8): the link is tested only where it is there.
    const bool made = CreateSymbolicLinkW((folder / "history.csv").c_str(), target.c_str(),
                                          SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    // Success from CreateSymbolicLinkW is not trusted alone; the reparse-point attribute shows
    // whether a link is really there.
    const DWORD attributes = GetFileAttributesW((folder / "history.csv").c_str());
    if (!made || attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        GTEST_SKIP() << "this system makes no symbolic links here";
    {
        shell::SessionRecord record(folder, {"downloader", "3.3", "COM1"}, [] { return 0; });
        record.ledger().attemptStarted();
        record.ledger().attemptEnded(shell::Outcome::Success, "  upgraded");
        ASSERT_TRUE(record.settle());
    }
    // The link was refused: its target keeps its one line, and the session's line went to
    // history-pending.csv.
    EXPECT_EQ(linesOf(target), std::vector<std::string>{"the operator's own notes"});
    EXPECT_EQ(linesOf(folder / "history-pending.csv").size(), 1u);
}

}  // namespace
