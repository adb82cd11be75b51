// What a run without a window keeps of each upgrade attempt, for its JSON line and its exit status:
// it wraps the notes the procedures give the session's record, passes every note on unchanged, and
// keeps the fields of the record's history line.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/upgrade_notes.h"

namespace shell {

// One attempt, as the history line gives it.
struct AttemptSummary {
    std::chrono::system_clock::time_point start;
    std::string program, version, mode, port;
    std::string box;    // what the box said of itself, "; " between
    std::string image;  // the image file's name
    std::optional<std::uint64_t> imageBytes;
    std::string imageSha256;
    std::int64_t bytesSent = 0;
    Outcome outcome = Outcome::Stopped;
    std::string decidingLine;
    double durationS = 0;
};

class AttemptNotes : public UpgradeNotes {
public:
    struct Session {
        std::string program, version, port;
    };
    // nowMs: the session's clock; ended: called as each attempt ends, after the inner notes had it.
    AttemptNotes(UpgradeNotes& inner, Session session, std::function<std::int64_t()> nowMs,
                 std::function<void(const AttemptSummary&)> ended);

    // Called as an attempt begins.
    std::function<void()> onAttemptStarted;

    // A line the window showed (the deciding line, where the procedure names none, is the last).
    void logLine(std::string_view line) { lastLine_ = line; }

    void modeChosen(std::string_view name) override;
    void imageChosen(std::string_view path) override;
    void attemptStarted() override;
    void boxSaid(std::string_view what) override;
    void bytesSent(std::int64_t bytes) override;
    void attemptEnded(Outcome outcome, std::string_view decidingLine = {}) override;

    // How often a mode was chosen (a word typed that chose one counts).
    int modesChosen() const { return modesChosen_; }
    // The last attempt that ended.
    const std::optional<AttemptSummary>& lastAttempt() const { return last_; }

private:
    UpgradeNotes& inner_;
    Session session_;
    std::function<std::int64_t()> nowMs_;
    std::function<void(const AttemptSummary&)> ended_;
    std::string mode_, imagePath_, lastLine_;
    int modesChosen_ = 0;
    bool running_ = false;
    std::int64_t startMs_ = 0;
    AttemptSummary attempt_;
    std::optional<AttemptSummary> last_;
};

}  // namespace shell
