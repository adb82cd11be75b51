// What the download procedures tell the session's record about an upgrade attempt: which mode and
// image, what the box said of itself, how many bytes went out and how it ended. Nothing here
// changes what the procedures do; without a record every note is dropped.
#pragma once

#include <cstdint>
#include <string_view>

namespace shell {

// How an attempt on a box ended.
enum class Outcome {
    Success,  // the box was upgraded
    Refused,  // a check refused the box; nothing was sent to it
    Failed,   // the upload, the box's checks or its flash writing failed
    Stopped,  // the window was closed, or the port went away, during the attempt
};

// The upload so far, as the block transfer knows it.
struct UploadProgress {
    std::int64_t bytesSent = 0;   // 1024 for each block the box accepted
    std::int64_t bytesTotal = 0;  // the image's bytes to send
    std::int32_t blocksSent = 0;
    std::int32_t blocksTotal = 0;
    int retries = 0;  // blocks the box rejected and that went again, in all

    bool operator==(const UploadProgress&) const = default;
};

class UpgradeNotes {
public:
    virtual ~UpgradeNotes() = default;
    // The download mode by its name (never its word).
    virtual void modeChosen(std::string_view name) { (void)name; }
    // The image file that an attempt would send.
    virtual void imageChosen(std::string_view path) { (void)path; }
    // The box answered the poll: an attempt begins.
    virtual void attemptStarted() {}
    // One thing the box said of itself, as logged ("OUI 0x...", "model ...").
    virtual void boxSaid(std::string_view what) { (void)what; }
    // Image bytes the box accepted so far.
    virtual void bytesSent(std::int64_t bytes) { (void)bytes; }
    // After each block the box accepted, and each it rejected.
    virtual void uploadProgress(const UploadProgress& progress) { (void)progress; }
    // The attempt ended; decidingLine: the log line that decided it (empty: the last one logged).
    virtual void attemptEnded(Outcome outcome, std::string_view decidingLine = {}) {
        (void)outcome;
        (void)decidingLine;
    }
};

// The notes of a program run without a record.
inline UpgradeNotes& noNotes() {
    static UpgradeNotes none;
    return none;
}

}  // namespace shell
