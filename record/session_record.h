// The record of every session on disk, so that it survives the window: one file a run with each log
// line and each box as it appeared, and one line a box attempt in history.csv beside them.
//
// The window's thread only hands the record its lines: a writer of the record's own writes them
// (BackgroundWriter), so a slow or hung disk or share never holds the upgrade. A line is on disk as
// soon as the disk takes it. At the end, what is still queued is written within kEndBound; what was
// not is said on standard error.
//
// The folder: recordFolder() (record_files.h). A session file is named by its start time (UTC) and
// the program and created exclusively; the newest kKeepSessions session files are kept, and nothing
// else in the folder is touched. history.csv is appended under an exclusive lock; whoever finds it
// empty writes the header. A line that cannot go into it now is kept in history-pending.csv and
// added, in order, at the next chance; the session file says so. Every text is written as valid
// UTF-8 (utf8_text.h). A folder that cannot be written is said once on standard error; the upgrade
// goes on unrecorded.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "record/attempt_ledger.h"
#include "record/background_writer.h"
#include "record/record_files.h"

namespace shell {

class SessionRecord {
public:
    static constexpr int kKeepSessions = 200;
    static constexpr const char* kHistoryFile = "history.csv";
    static constexpr const char* kPendingFile = "history-pending.csv";
    // The columns by name (docs/records.md). A file begun with an older header, the first thirteen
    // columns, keeps it: its new lines carry the later columns after those.
    static constexpr const char* kHistoryHeader =
        "start (UTC),program,version,mode,port,box,image,image bytes,image SHA-256,bytes sent,outcome,"
        "deciding line,duration (s),bench,oui,model,hardware,bootloader,native,application_1,application_2,"
        "software,step,status";
    // How long a line waits for history.csv's lock (or, on Windows, for a program holding it open
    // without sharing) before it is kept in history-pending.csv.
    static constexpr std::chrono::milliseconds kHistoryWait{2000};
    static constexpr std::chrono::milliseconds kPendingWait{500};
    // How long the end of the program waits for what is still queued.
    static constexpr std::chrono::milliseconds kEndBound{3000};

    struct Session {
        std::string program;
        std::string version;
        std::string port;
        std::chrono::system_clock::time_point started = std::chrono::system_clock::now();
    };

    // nowMs: the session's clock in milliseconds (any origin); the record counts from its first
    // reading. An empty folder records nothing. files: how the files are opened (the platform's).
    SessionRecord(std::optional<std::filesystem::path> folder, Session session, std::function<std::int64_t()> nowMs,
                  RecordFiles& files = platformRecordFiles());
    ~SessionRecord();
    SessionRecord(const SessionRecord&) = delete;
    SessionRecord& operator=(const SessionRecord&) = delete;

    // What the window showed.
    void logLine(std::string_view line);
    // kind: "message", "error", "question" or "information".
    void box(std::string_view kind, std::string_view text);

    // What the procedures' notes go to: each attempt's entry, as its outcome is decided, is the
    // history line (and whatever else listens to the ledger).
    AttemptLedger& ledger() { return ledger_; }
    // Why a run without a window ended, when no attempt said it (kind "end").
    void endLine(std::string_view text);

    // Waits until what was handed over so far is written (also the notes on the console), at most
    // `bound`. True when it is.
    bool settle(std::chrono::milliseconds bound = std::chrono::seconds(30));
    // The session file, once it is made (empty before, or when it could not be).
    std::filesystem::path sessionFile() const;
    // The session file is being written.
    bool writing() const;
    // The session file once the writer has tried to make it, waiting at most `bound` for that;
    // nothing when it could not be made (or not within the bound).
    std::optional<std::filesystem::path> sessionFileMade(std::chrono::milliseconds bound) const;

    struct Disk;  // what the writer's thread owns

private:
    void post(const char* kind, std::function<void(Disk&)> job);
    std::int64_t sinceStart() const { return nowMs_() - startMs_; }

    std::function<std::int64_t()> nowMs_;
    std::int64_t startMs_ = 0;
    std::chrono::system_clock::time_point started_;
    std::string program_, version_, port_;
    std::shared_ptr<Disk> disk_;
    BackgroundWriter writer_;
    AttemptLedger ledger_;  // after the writer: an attempt cut short at the end is still written
};

// The history line of an attempt, with its line end.
std::string historyLine(const AttemptEntry& entry);

// One field of a CSV line as a spreadsheet reads it: quoted where it holds a comma, a quote, a line
// end or outer blanks, and kept as text where it would start a formula.
std::string csvField(std::string_view text);

// Whether a file name is one the programs give their session files
// ("2026-12-15_10-45-12.345_downloader.log", "..._downloader-legacy-2.log").
bool isSessionFileName(std::string_view name);

}  // namespace shell
