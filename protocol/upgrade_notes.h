// What the download procedures tell the session's record about an upgrade attempt: which mode and
// image, what the box said of itself, how far the attempt got, how many bytes went out and how it
// ended. Nothing here changes what the procedures do; without a record every note is dropped.
//
// The end is told the moment it is decided, before the box that shows it: the record of the
// attempt is then written while the box is still open. A second end of the same attempt (the tick
// handler's, after the procedure already told it) changes nothing.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace shell {

// How an attempt on a box ended.
enum class Outcome {
    Success,       // the box was upgraded
    Refused,       // a check refused the box: the image is not for it; nothing was sent
    AlreadyNewer,  // the box already has this software or newer; nothing was sent
    Failed,        // the box stopped answering or reported an error, or the image could not be sent
    Stopped,       // the window was closed (on a console: a stop was asked) during the attempt
    PortLost,      // the port went away during the attempt
};

// The word for an outcome in the history, the JSON and the report: "success", "refused" (also a
// box already newer), "failed", "stopped" (also a port lost). The exit status tells those apart.
constexpr const char* outcomeWord(Outcome outcome) {
    switch (outcome) {
    case Outcome::Success: return "success";
    case Outcome::Refused:
    case Outcome::AlreadyNewer: return "refused";
    case Outcome::Failed: return "failed";
    case Outcome::Stopped:
    case Outcome::PortLost: return "stopped";
    }
    return "stopped";
}

// How far an attempt got. Each is reached in this order; the last reached is the attempt's step.
// Upload is reached as the first image block goes out: a failure before it wrote nothing.
enum class Step { Waiting, Identify, Check, Upload, Verify, Flash, VersionTable, Done };

// What became of a box whose download address is not the include file's.
enum class AddressMismatch { None, Stopped, Continued };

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
    // The version the image writes into the box, "major.minor" as the log shows it.
    virtual void imageVersion(std::string_view version) { (void)version; }
    // The box answered the poll: an attempt begins (step Identify).
    virtual void attemptStarted() {}
    // What the box said of itself, as logged ("OUI ...; model ...").
    virtual void boxSaid(std::string_view what) { (void)what; }
    // One field of what the box said: "oui" (six hexadecimal digits, as the include file writes
    // it), "model", "start_date", or a version by its name ("hardware", "software", ...) as
    // "major.minor".
    virtual void boxField(std::string_view name, std::string_view value) {
        (void)name;
        (void)value;
    }
    virtual void stepReached(Step step) { (void)step; }
    // The address the download goes to (the include file's), and whether the box's differed.
    virtual void downloadAddress(std::uint32_t address, AddressMismatch mismatch) {
        (void)address;
        (void)mismatch;
    }
    // The image file's bytes as the upload reads them, in order from the file's first byte (the
    // older generation's head, read and not sent in normal mode, included): the record's size and
    // SHA-256 of the image are of these, not of the file as it is afterwards.
    virtual void imageRead(std::span<const std::uint8_t> bytes) { (void)bytes; }
    // The upload is done reading the image: `whole` when what was read is the whole image the
    // attempt sends (the upload ended early: the rest was read on through the same open file); not
    // whole when the file could not be read to its end.
    virtual void imageReadEnded(bool whole) { (void)whole; }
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
