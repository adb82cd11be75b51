// The record of every session on disk, so that it survives the window: one file a run with each log
// line and each box as it appeared, and one line a box attempt in history.csv beside them.
//
// The folder: DOWNLOADER_RECORD_DIR when set ("off" records nothing); else the user's state folder,
// $XDG_STATE_HOME/stb-downloader (~/.local/state/stb-downloader) on Linux and
// %LOCALAPPDATA%\stb-downloader on Windows. A session file is named by its start time (UTC) and
// the program; the newest kKeepSessions are kept. Lines are written and flushed as they come, so a
// crash or a pulled plug loses nothing already shown. A folder that cannot be written is said once
// on standard error; the upgrade goes on unrecorded.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/upgrade_notes.h"

namespace shell {

// Where the records go; nothing when recording is off.
std::optional<std::filesystem::path> recordFolder();

class SessionRecord : public UpgradeNotes {
public:
    static constexpr int kKeepSessions = 200;
    static constexpr const char* kHistoryFile = "history.csv";
    static constexpr const char* kHistoryHeader =
        "start (UTC),program,version,mode,port,box,image,image bytes,image SHA-256,bytes sent,outcome,"
        "deciding line,duration (s)";

    struct Session {
        std::string program;
        std::string version;
        std::string port;
        std::chrono::system_clock::time_point started = std::chrono::system_clock::now();
    };

    // nowMs: the session's clock in milliseconds (any origin); the record counts from its first
    // reading. An empty folder records nothing.
    SessionRecord(std::optional<std::filesystem::path> folder, Session session, std::function<std::int64_t()> nowMs);
    ~SessionRecord() override;
    SessionRecord(const SessionRecord&) = delete;
    SessionRecord& operator=(const SessionRecord&) = delete;

    // What the window showed.
    void logLine(std::string_view line);
    // kind: "message", "error", "question" or "information".
    void box(std::string_view kind, std::string_view text);

    // UpgradeNotes
    void modeChosen(std::string_view name) override { mode_ = name; }
    void imageChosen(std::string_view path) override { image_ = path; }
    void attemptStarted() override;
    void boxSaid(std::string_view what) override;
    void bytesSent(std::int64_t bytes) override { attempt_.bytesSent = bytes; }
    void attemptEnded(Outcome outcome, std::string_view decidingLine = {}) override;

    // The session file, while it is written.
    const std::filesystem::path& sessionFile() const { return sessionFile_; }
    bool writing() const { return out_.is_open() && !failed_; }

private:
    void open();
    void write(std::string_view kind, std::string_view text);
    void fail(const std::string& what);
    void prune();
    std::int64_t sinceStart() const { return nowMs_() - startMs_; }

    std::optional<std::filesystem::path> folder_;
    Session session_;
    std::function<std::int64_t()> nowMs_;
    std::int64_t startMs_ = 0;
    std::filesystem::path sessionFile_;
    std::ofstream out_;
    bool failed_ = false;
    std::string mode_, image_, lastLine_;
    struct Attempt {
        bool running = false;
        std::int64_t startMs = 0;
        std::string box;
        std::int64_t bytesSent = 0;
    } attempt_;
};

// One field of a CSV line as a spreadsheet reads it: quoted where it holds a comma, a quote, a line
// end or outer blanks, and kept as text where it would start a formula.
std::string csvField(std::string_view text);

}  // namespace shell
