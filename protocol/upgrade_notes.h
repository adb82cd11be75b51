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
