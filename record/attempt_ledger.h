// The attempt ledger: what the procedures' notes say of an upgrade attempt, kept in one place, and
// the one entry made of it the moment the outcome is decided (before the box that shows it). The
// history line and the JSON object are both made from that entry: one list of outcome words, one
// image name, the box's text cleaned once, the image's size and digest those of the bytes the
// upload read, counted as they went out, on the thread that reads them.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol/upgrade_notes.h"
#include "record/sha256.h"

namespace shell {

// One attempt, or a run that ended without one.
struct AttemptEntry {
    // The attempt's start (the run's, without an attempt): one reading of the clock for the
    // history line and the JSON object.
    std::chrono::system_clock::time_point start;
    std::string program, version, mode, port, bench;
    bool attempted = false;
    // What the box said of itself: the text as logged (control characters as '?'), and each field
    // ("oui", "model", "start_date", the versions) in the order it said them.
    std::string boxText;
    std::vector<std::pair<std::string, std::string>> boxFields;
    std::string image;  // the image file's name
    std::optional<std::uint64_t> imageBytes;
    std::string imageSha256;
    std::string imageVersion;  // the version the image writes into the box, where there is one
    std::int64_t bytesSent = 0;
    Outcome outcome = Outcome::Stopped;
    std::string reason;  // the line that decided it, or why the run ended
    Step step = Step::Waiting;
    int status = 0;  // the exit statuses' table
    std::optional<std::uint32_t> downloadAddress;
    AddressMismatch addressMismatch = AddressMismatch::None;
    std::optional<std::filesystem::path> sessionFile;
    // Milliseconds: waiting for the box, identifying and checking it, the image blocks, what
    // followed them (none: not reached).
    std::optional<std::int64_t> waitingMs, identifyAndCheckMs, uploadMs, afterUploadMs;
    std::int64_t durationMs = 0;  // from the attempt's start to the decision

    // A field of what the box said; empty when it did not say it.
    std::string boxField(std::string_view name) const;
};

// "waiting", "identify", "check", "upload", "verify", "flash", "version-table", "done".
std::string_view stepWord(Step step);
// "none", "stopped", "continued".
std::string_view mismatchWord(AddressMismatch mismatch);
// "2026-12-15 10:45:12.345" (UTC) with these separators between the date and the time and within
// the time.
std::string utcText(std::chrono::system_clock::time_point t, char dateTimeSeparator, char timeSeparator);
// "2026-12-15T10:45:12.345Z".
std::string isoTime(std::chrono::system_clock::time_point t);

class AttemptLedger : public UpgradeNotes {
public:
    struct Session {
        std::string program, version, port;
        std::chrono::system_clock::time_point started;
    };
    // nowMs: the session's clock; its reading now is the run's start.
    AttemptLedger(Session session, std::function<std::int64_t()> nowMs);
    ~AttemptLedger() override;
    AttemptLedger(const AttemptLedger&) = delete;
    AttemptLedger& operator=(const AttemptLedger&) = delete;

    // Called with each attempt's entry as its outcome is decided, in the order they were added.
    void onEnded(std::function<void(const AttemptEntry&)> listener) { listeners_.push_back(std::move(listener)); }
    // Called as an attempt begins.
    std::function<void()> onAttemptStarted;

    // A line the window showed (the deciding line, where the procedure names none, is the last).
    void logLine(std::string_view line) { lastLine_ = line; }
    // An attempt still under way is cut short (the program ends): it ended stopped.
    void endRunning();

    // How often a mode was chosen (a word typed that chose one counts).
    int modesChosen() const { return modesChosen_; }
    bool attemptRunning() const { return running_; }
    // The last attempt that ended.
    const std::optional<AttemptEntry>& lastAttempt() const { return last_; }
    // The entry of a run that ended without an attempt, with its status and why.
    AttemptEntry runEnd(int status, std::string reason) const;

    // UpgradeNotes
    void modeChosen(std::string_view name) override;
    void imageChosen(std::string_view path) override { imagePath_ = path; }
    void imageVersion(std::string_view version) override { imageVersion_ = version; }
    void attemptStarted() override;
    void boxSaid(std::string_view what) override;
    void boxField(std::string_view name, std::string_view value) override;
    void stepReached(Step step) override;
    void downloadAddress(std::uint32_t address, AddressMismatch mismatch) override;
    void bytesSent(std::int64_t bytes) override { entry_.bytesSent = bytes; }
    void imageRead(std::span<const std::uint8_t> bytes) override;
    void imageReadEnded(bool whole) override;
    void attemptEnded(Outcome outcome, std::string_view decidingLine = {}) override;

private:
    // The fields every entry has, the run's and an attempt's.
    AttemptEntry base() const;

    Session session_;
    std::function<std::int64_t()> nowMs_;
    std::int64_t runStartMs_ = 0;
    std::string bench_;
    std::string mode_, imagePath_, imageVersion_, lastLine_;
    int modesChosen_ = 0;
    bool running_ = false;
    std::int64_t attemptMs_ = 0;
    std::optional<std::int64_t> uploadMs_, verifyMs_;
    // The image as this attempt's upload read it.
    enum class ImageRead { None, Reading, Whole, Cut };
    ImageRead imageRead_ = ImageRead::None;
    Sha256 imageHash_;
    std::uint64_t imageReadBytes_ = 0;
    std::optional<FileDigest> imageSent_;
    AttemptEntry entry_;
    std::optional<AttemptEntry> last_;
    std::vector<std::function<void(const AttemptEntry&)>> listeners_;
};

}  // namespace shell
