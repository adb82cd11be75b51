/*
 * Passes every note to the inner notes first and builds one AttemptSummary per attempt alongside
 * them. attemptStarted resets the summary. attemptEnded fills in the session, mode, outcome,
 * duration and image digest, keeps the result as the last attempt and hands it to the ended
 * callback.
 */
#include "headless/attempt_notes.h"

#include <filesystem>
#include <utility>

#include "record/sha256.h"

namespace shell {

AttemptNotes::AttemptNotes(UpgradeNotes& inner, Session session, std::function<std::int64_t()> nowMs,
                           std::function<void(const AttemptSummary&)> ended)
    : inner_(inner), session_(std::move(session)), nowMs_(std::move(nowMs)), ended_(std::move(ended)) {}

void AttemptNotes::modeChosen(std::string_view name) {
    mode_ = name;
    ++modesChosen_;
    inner_.modeChosen(name);
}

void AttemptNotes::imageChosen(std::string_view path) {
    imagePath_ = path;
    inner_.imageChosen(path);
}

void AttemptNotes::attemptStarted() {
    // A new attempt while one is running closes the earlier one as Stopped, so the inner notes see
    // its end before the new start.
    if (running_) attemptEnded(Outcome::Stopped);
    inner_.attemptStarted();
    running_ = true;
    startMs_ = nowMs_();
    attempt_ = AttemptSummary{};
    attempt_.start = std::chrono::system_clock::now();
    if (onAttemptStarted) onAttemptStarted();
}

void AttemptNotes::boxSaid(std::string_view what) {
    inner_.boxSaid(what);
    if (!attempt_.box.empty()) attempt_.box += "; ";
    attempt_.box += what;
}

void AttemptNotes::bytesSent(std::int64_t bytes) {
    inner_.bytesSent(bytes);
    attempt_.bytesSent = bytes;
}

void AttemptNotes::attemptEnded(Outcome outcome, std::string_view decidingLine) {
    inner_.attemptEnded(outcome, decidingLine);
    // The inner notes always get the end, but a summary is built only once per started attempt.
    if (!running_) return;
    running_ = false;
    attempt_.program = session_.program;
    attempt_.version = session_.version;
    attempt_.port = session_.port;
    attempt_.mode = mode_;
    attempt_.outcome = outcome;
    // With no deciding line given, the last line the window logged takes its place.
    attempt_.decidingLine = decidingLine.empty() ? std::string_view(lastLine_) : decidingLine;
    attempt_.durationS = static_cast<double>(nowMs_() - startMs_) / 1000.0;
    if (!imagePath_.empty()) {
        attempt_.image = std::filesystem::path(imagePath_).filename().string();
        // The image is read when the attempt ends; if it cannot be read, the size stays empty and
        // the digest stays blank.
        if (const std::optional<FileDigest> digest = digestFile(imagePath_)) {
            attempt_.imageBytes = digest->size;
            attempt_.imageSha256 = digest->sha256;
        }
    }
    last_ = attempt_;
    if (ended_) ended_(attempt_);
}

}  // namespace shell
