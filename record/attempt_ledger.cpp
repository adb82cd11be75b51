/*
 * Gathers what an upgrade procedure reports about each attempt into one working entry, then builds
 * the finished entry when the outcome is decided. The finished entry is stored as the last attempt
 * and handed to each listener in turn. attemptStarted resets all per-attempt state, and the notes
 * that follow fill entry_, the step timestamps and the running image digest. attemptEnded lays
 * those over base(), which supplies the session and choice fields every entry shares. runEnd
 * builds the equivalent entry for a run that never reached an attempt.
 */
#include "record/attempt_ledger.h"

#include <cstdio>

#include "record/exit_status.h"
#include "record/record_files.h"
#include "record/sha256.h"

namespace shell {

// Linear search: when a name was reported twice the first value wins, and an absent name gives the
// same empty string as an empty value.
std::string AttemptEntry::boxField(std::string_view name) const {
    for (const auto& [field, value] : boxFields)
        if (field == name) return value;
    return {};
}

std::string_view stepWord(Step step) {
    switch (step) {
    case Step::Waiting: return "waiting";
    case Step::Identify: return "identify";
    case Step::Check: return "check";
    case Step::Upload: return "upload";
    case Step::Verify: return "verify";
    case Step::Flash: return "flash";
    case Step::VersionTable: return "version-table";
    case Step::Done: return "done";
    }
    // Reached only for a value outside the listed enumerators.
    return "waiting";
}

std::string_view mismatchWord(AddressMismatch mismatch) {
    switch (mismatch) {
    case AddressMismatch::None: return "none";
    case AddressMismatch::Stopped: return "stopped";
    case AddressMismatch::Continued: return "continued";
    }
    return "none";
}

std::string utcText(std::chrono::system_clock::time_point t, char dateTimeSeparator, char timeSeparator) {
    using namespace std::chrono;
    // floor rather than truncation keeps the time of day non-negative for instants before the
    // epoch; 12.3459 s becomes 12.345.
    const auto ms = floor<milliseconds>(t);
    const sys_days day = floor<days>(ms);
    const year_month_day ymd{day};
    const hh_mm_ss<milliseconds> time{ms - day};
    // snprintf stops at the buffer's end, so a year wider than four digits shortens the text
    // instead of overrunning.
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u%c%02d%c%02d%c%02d.%03d", int(ymd.year()), unsigned(ymd.month()),
                  unsigned(ymd.day()), dateTimeSeparator, int(time.hours().count()), timeSeparator,
                  int(time.minutes().count()), timeSeparator, int(time.seconds().count()),
                  int(time.subseconds().count()));
    return text;
}

std::string isoTime(std::chrono::system_clock::time_point t) { return utcText(t, 'T', ':') + "Z"; }

// runStartMs_ reads nowMs_ in the initializer list, which works only because nowMs_ is declared
// before runStartMs_ and so is constructed first.
AttemptLedger::AttemptLedger(Session session, std::function<std::int64_t()> nowMs)
    : session_(std::move(session)), nowMs_(std::move(nowMs)), runStartMs_(nowMs_()), bench_(benchName()) {}

AttemptLedger::~AttemptLedger() = default;

void AttemptLedger::endRunning() {
    // With no deciding line, the reason becomes the last logged line.
    if (running_) attemptEnded(Outcome::Stopped);
}

// The image name is the part after the last '/' or '\': "C:\images\rom.bin" gives "rom.bin", and a
// path with neither separator is kept whole.
AttemptEntry AttemptLedger::base() const {
    AttemptEntry entry;
    entry.program = session_.program;
    entry.version = session_.version;
    entry.port = session_.port;
    entry.bench = bench_;
    entry.mode = mode_;
    entry.imageVersion = imageVersion_;
    // The name after the last separator of either platform: the path is UTF-8 text, whatever the
    // platform's own encoding of paths.
    entry.image = imagePath_.substr(imagePath_.find_last_of("/\\") == std::string::npos
                                        ? 0
                                        : imagePath_.find_last_of("/\\") + 1);
    return entry;
}

AttemptEntry AttemptLedger::runEnd(int status, std::string reason) const {
    AttemptEntry entry = base();
    entry.start = session_.started;
    entry.status = status;
    entry.reason = std::move(reason);
    // A run-end entry always carries Outcome::Stopped, whatever status it is given; waitingMs
    // covers the whole run so far.
    entry.outcome = Outcome::Stopped;
    entry.waitingMs = nowMs_() - runStartMs_;
    return entry;
}

void AttemptLedger::modeChosen(std::string_view name) {
    mode_ = name;
    // Every call counts, including a second choice of the same mode.
    ++modesChosen_;
}

void AttemptLedger::attemptStarted() {
    // Any attempt still running is closed as stopped and reported to listeners before its state is
    // wiped.
    endRunning();
    running_ = true;
    attemptMs_ = nowMs_();
    uploadMs_.reset();
    verifyMs_.reset();
    imageRead_ = ImageRead::None;
    imageHash_ = Sha256{};
    imageReadBytes_ = 0;
    imageSent_.reset();
    entry_ = AttemptEntry{};
    entry_.attempted = true;
    entry_.step = Step::Identify;
    // Wall time is derived from the session's clock: if the session started at 10:00:00.000,
    // runStartMs_ is 1000 and attemptMs_ is 4500, start is 10:00:03.500.
    entry_.start = session_.started + std::chrono::milliseconds(attemptMs_ - runStartMs_);
    // Runs after the reset, so the callback already sees attemptRunning() as true.
    if (onAttemptStarted) onAttemptStarted();
}

void AttemptLedger::boxSaid(std::string_view what) {
    // Successive reports are joined with "; ": "A" then "B\n" gives "A; B?". Bytes of 0x80 and
    // above are kept, so UTF-8 passes through.
    if (!entry_.boxText.empty()) entry_.boxText += "; ";
    // The box's own bytes (a model name) may hold anything: control characters are shown as '?'.
    for (const char c : what) entry_.boxText += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
}

void AttemptLedger::boxField(std::string_view name, std::string_view value) {
    std::string clean;
    for (const char c : value) clean += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
    entry_.boxFields.emplace_back(name, std::move(clean));
}

void AttemptLedger::stepReached(Step step) {
    // Steps reported outside an attempt are ignored; reaching Upload or Verify again moves its
    // timestamp to now.
    if (!running_) return;
    entry_.step = step;
    if (step == Step::Upload) uploadMs_ = nowMs_();
    if (step == Step::Verify) verifyMs_ = nowMs_();
}

void AttemptLedger::imageRead(std::span<const std::uint8_t> bytes) {
    // Once the read has ended, whole or cut, later chunks add nothing to the size or hash.
    if (!running_ || imageRead_ == ImageRead::Whole || imageRead_ == ImageRead::Cut) return;
    imageRead_ = ImageRead::Reading;
    imageHash_.add(bytes);
    imageReadBytes_ += bytes.size();
}

void AttemptLedger::imageReadEnded(bool whole) {
    if (!running_ || imageRead_ == ImageRead::Whole || imageRead_ == ImageRead::Cut) return;
    imageRead_ = whole ? ImageRead::Whole : ImageRead::Cut;
    // A cut read records no size and no digest.
    if (!whole) return;
    // The size and digest go together: without a digest, neither is recorded.
    if (const auto sum = imageHash_.finish()) imageSent_ = FileDigest{imageReadBytes_, toHex(*sum)};
}

void AttemptLedger::downloadAddress(std::uint32_t address, AddressMismatch mismatch) {
    // Writes into entry_ whether or not an attempt runs; attemptStarted clears it.
    entry_.downloadAddress = address;
    entry_.addressMismatch = mismatch;
}

void AttemptLedger::attemptEnded(Outcome outcome, std::string_view decidingLine) {
    // The procedure tells the end as it decides it; the tick handler's second word changes nothing.
    if (!running_) return;
    // Cleared first, so only the first end of an attempt produces an entry.
    running_ = false;
    const std::int64_t endMs = nowMs_();
    AttemptEntry entry = base();
    entry.start = entry_.start;
    entry.attempted = true;
    entry.boxText = std::move(entry_.boxText);
    entry.boxFields = std::move(entry_.boxFields);
    entry.bytesSent = entry_.bytesSent;
    entry.step = entry_.step;
    entry.downloadAddress = entry_.downloadAddress;
    entry.addressMismatch = entry_.addressMismatch;
    entry.outcome = outcome;
    // For example, Failed at Step::Check gives kBoxSilent (8), and Failed at Step::Upload or later
    // gives kFailed (3).
    entry.status = exit_status::ofAttempt(outcome, entry.step);
    entry.reason = decidingLine.empty() ? std::string_view(lastLine_) : decidingLine;
    entry.durationMs = endMs - attemptMs_;
    entry.waitingMs = attemptMs_ - runStartMs_;
    // With attemptMs_ 1000, upload at 3000, verify at 9000 and end at 9500: identify-and-check
    // 2000, upload 6000, after-upload 500, duration 8500. Without an upload, identify-and-check
    // equals the duration and the other two stay empty.
    entry.identifyAndCheckMs = uploadMs_.value_or(endMs) - attemptMs_;
    if (uploadMs_) entry.uploadMs = verifyMs_.value_or(endMs) - *uploadMs_;
    if (verifyMs_) entry.afterUploadMs = endMs - *verifyMs_;
    // The image's size and digest, for the history line and the JSON object alike: of the bytes
    // the upload read, whatever the file holds now (another program may have replaced it). An
    // attempt that read none (refused before the upload) names the file as it stands, the image it
    // would have sent; one whose reading was cut short names none.
    std::optional<FileDigest> digest;
    // Reading still under way at the end (Reading) yields no digest, like a cut read.
    if (imageRead_ == ImageRead::Whole) digest = imageSent_;
    else if (imageRead_ == ImageRead::None && !imagePath_.empty()) digest = digestFile(imagePath_);
    // Without a digest both imageBytes and imageSha256 stay empty.
    if (digest) {
        entry.imageBytes = digest->size;
        entry.imageSha256 = digest->sha256;
    }
    // Stored before the listeners run, so lastAttempt() already returns this entry inside a
    // listener.
    last_ = entry;
    for (const auto& listener : listeners_) listener(*last_);
}

}  // namespace shell
