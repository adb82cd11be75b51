/*
 * Runs the current box as a state machine driven by receive: each phase takes the PC's bytes, and
 * a finished step queues the box's answer through send, at a time set by replyDelayMs and the
 * other delays. Every answer passes through send, so the silent, hang-up and junk settings cut in
 * at the step they name and stop the box. advance and nextWakeMs carry the timed parts: the pulled
 * cable, the junk stream and the end of the version-table input. A line left quiet for idleResetMs
 * after the start command puts the box back to waiting for a tag.
 */
#include "sim/current_box.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <numeric>
#include <string_view>

namespace sim {
namespace {

// The box's own copy of the protocol's bytes, tags and sizes, written here on purpose and not taken
// from the downloader's code: the simulated box is an independent check of the program, so a wrong
// constant on the program's side makes the tests fail instead of agreeing with itself.
constexpr std::uint8_t kPoll = 0x1F;
constexpr std::uint8_t kTableStart = 0x1E;
constexpr std::array<std::string_view, 8> kModeTags = {"BOOTL", "NATIV", "APPL1", "APPL2",
                                                       "LASTP", "GUIDT", "CHANL", "RSVDD"};
constexpr std::string_view kSyncPattern = "1234567890";
constexpr std::size_t kBlockBytes = 1024;

// The sum is taken modulo 256: bytes 0xFF and 0x02 add up to 0x101 and give 0x01.
std::uint8_t sum(const std::uint8_t* first, const std::uint8_t* last) {
    return static_cast<std::uint8_t>(std::accumulate(first, last, 0u));
}

// Most significant byte first: 0x80010000 gives 0x80 0x01 0x00 0x00.
std::string bigEndian(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

}  // namespace

// The comparisons against the settings rely on CurrentBoxStep being declared in upgrade order.
// Once a hang-up or junk time is set, every later send fails, and callers stop at the first false,
// so the rest of a multi-part answer is never queued.
bool CurrentBox::send(CurrentBoxStep step, std::int64_t atMs, const std::string& bytes) {
    // The cable comes out just after what was sent before this answer has arrived.
    if (settings_.hangUpFrom && step >= *settings_.hangUpFrom && !hangUpAtMs_) hangUpAtMs_ = atMs + 1;
    // The junk stream starts at the time this answer would have gone out; advance then emits it.
    if (settings_.junkFrom && step >= *settings_.junkFrom && !junkAtMs_) junkAtMs_ = atMs;
    if (hangUpAtMs_ || junkAtMs_ || (settings_.silentFrom && step >= *settings_.silentFrom)) {
        phase_ = Phase::Stopped;
        return false;
    }
    for (char c : bytes) sendAt(atMs, static_cast<std::uint8_t>(c));
    // The quiet-line clock counts from the box's own latest answer, which may lie in the future.
    lastActivityMs_ = std::max(lastActivityMs_, atMs);
    return true;
}

// Filler bytes, then the text (or the one the settings put in its place).
std::string CurrentBox::report(CurrentBoxReport which, const std::string& trueText) const {
    const auto i = static_cast<std::size_t>(which);
    std::string bytes;
    // Fillers alternate CR and LF: 2 gives "\r\n", 3 gives "\r\n\r".
    for (int k = 0; k < settings_.reportFillers[i]; ++k) bytes += k % 2 == 0 ? '\r' : '\n';
    // A replaced text still gets its fillers.
    return bytes + settings_.reportText[i].value_or(trueText);
}

void CurrentBox::receive(std::uint8_t b, std::int64_t now) {
    // Such bytes are not recorded and do not move lastActivityMs_.
    if (now < settings_.powerOnAtMs) return;  // still switched off
    // Measured before lastActivityMs_ moves on, so it compares against the previous byte or
    // answer.
    const bool quietLine = now - lastActivityMs_ >= settings_.idleResetMs;
    lastActivityMs_ = std::max(lastActivityMs_, now);
    // No reset is needed while waiting for the tag or the start command, and none after the cable
    // is pulled. A Done or Stopped box is reset as well, but newSession leaves junkAtMs_ set, so a
    // box that streams junk still answers nothing.
    if (quietLine && phase_ != Phase::WaitTag && phase_ != Phase::WaitStart && !hangUpAtMs_) newSession();
    switch (phase_) {
    case Phase::WaitTag:
        if (tagCame(b)) answerTag(now);
        break;
    case Phase::WaitStart:
        // The PC polls again when it did not like the answer.
        if (tagCame(b)) {
            // Drops the part of a start command already taken, so the new answer starts a clean
            // "ok".
            start_.clear();
            answerTag(now);
        } else {
            takeStartCommand(b, now);
        }
        break;
    case Phase::Blocks: takeBlockByte(b, now); break;
    case Phase::WaitTotal: takeTotalChecksum(b, now); break;
    case Phase::WaitFlashGo:
        // Any byte other than the poll is ignored here.
        if (b == kPoll) writeFlash(now);
        break;
    case Phase::WaitPromptGo:
        if (b == kPoll) {
            // The phase moves before send, so a refused send can still leave the box Stopped; the
            // same order is kept in every step below.
            phase_ = Phase::WaitTableGo;
            send(CurrentBoxStep::Prompt, now + settings_.replyDelayMs,
                 report(CurrentBoxReport::Prompt, "Update software version!!!"));
        }
        break;
    case Phase::WaitTableGo:
        if (b == kPoll) {
            phase_ = Phase::TableInput;
            const std::int64_t at = now + settings_.replyDelayMs;
            // The input window runs from the moment the 0x1E is due, not from the poll.
            quietUntilMs_ = at + settings_.quietGapMs;
            send(CurrentBoxStep::TableStart, at, settings_.strayBeforeTableStart + static_cast<char>(kTableStart));
        }
        break;
    case Phase::TableInput:
        // Every byte is kept, a 0x1F included, and each one pushes the end of the input further
        // away; advance ends the input once that time has passed.
        record_.tableInput.push_back(b);
        quietUntilMs_ = now + settings_.quietGapMs;
        break;
    case Phase::WaitFinal:
        if (b == kPoll) {
            // Later bytes are ignored until a quiet line starts a new session.
            record_.finished = true;
            phase_ = Phase::Done;
        }
        break;
    case Phase::Done:
    case Phase::Stopped: break;
    }
}

bool CurrentBox::tagCame(std::uint8_t b) {
    // recent_ is a sliding window of the last six bytes, so any bytes ahead of the poll fall out
    // of it.
    recent_ += static_cast<char>(b);
    if (recent_.size() > 6) recent_.erase(0, recent_.size() - 6);
    if (recent_.size() < 6 || static_cast<std::uint8_t>(recent_[0]) != kPoll) return false;
    for (std::size_t i = 0; i < kModeTags.size(); ++i) {
        // Compares positions 1 to 5 with the tag, and tagMode_ is its index plus one: "\x1FAPPL1"
        // gives 3.
        if (recent_.compare(1, 5, kModeTags[i]) == 0) {
            tagMode_ = static_cast<int>(i) + 1;
            // Cleared so that the same six bytes cannot match a second time.
            recent_.clear();
            return true;
        }
    }
    return false;
}

void CurrentBox::answerTag(std::int64_t now) {
    ++record_.tagsAnswered;
    record_.modeTag = std::string(kModeTags[static_cast<std::size_t>(tagMode_ - 1)]);
    phase_ = Phase::WaitStart;
    const std::int64_t at = now + settings_.replyDelayMs;
    const auto& s = settings_;

    // The four parts all go out at the same time, and the first refused part stops the rest.
    std::string answer{static_cast<char>(s.answerByte0), static_cast<char>(s.answerByte1), 'A', 'C', 'K'};
    if (!send(CurrentBoxStep::PollAnswer, at, answer)) return;
    // Unset, the mode number is sent: the tag APPL1 gives 3.
    const std::uint8_t number = s.softwareNumber.value_or(static_cast<std::uint8_t>(tagMode_));
    if (!send(CurrentBoxStep::SoftwareNumber, at, std::string(1, static_cast<char>(number)))) return;

    std::string info;
    info += static_cast<char>(s.oui[0]);
    info += static_cast<char>(s.oui[1]);
    for (const auto& p : {s.modelCode, s.hardware, s.bootloader, s.native, s.app1, s.app2}) {
        info += static_cast<char>(p.major);
        info += static_cast<char>(p.minor);
    }
    for (std::uint8_t d : s.startDate) info += static_cast<char>(d);
    // Two OUI bytes, six pairs of two and five date bytes make 19, padded with zeros to 32.
    info.resize(32, '\0');
    if (!send(CurrentBoxStep::TargetInfo, at, info)) return;

    std::string address = bigEndian(s.downloadAddress);
    for (std::uint32_t v : s.furtherAddresses) address += bigEndian(v);
    // Four bytes for the download address and twelve for the three further addresses make 16, cut
    // to addressBlockBytes clamped to 0..16: 6 sends the download address and the first two bytes
    // of the next one.
    address.resize(static_cast<std::size_t>(std::max(0, std::min(16, s.addressBlockBytes))));
    send(CurrentBoxStep::AddressBlock, at, address);
}

// "ok", the address (least significant byte first), the block count (low byte first).
void CurrentBox::takeStartCommand(std::uint8_t b, std::int64_t now) {
    start_ += static_cast<char>(b);
    // On a mismatch the start command restarts, keeping b when it is 'o', so "oook" still gives
    // "ok": each extra 'o' resets start_ to "o".
    if (start_[0] != 'o' || (start_.size() >= 2 && start_[1] != 'k')) {
        start_ = b == 'o' ? "o" : "";
        return;
    }
    // Eight bytes: 'o', 'k', four of address and two of block count.
    if (start_.size() < 8) return;
    record_.startCommand.assign(start_.begin(), start_.end());
    const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<std::uint8_t>(start_[i])); };
    // Least significant byte first: 00 00 01 80 gives 0x80010000; the count bytes 0x10 0x00 give
    // 16.
    const std::uint32_t address = byte(2) | byte(3) << 8 | byte(4) << 16 | byte(5) << 24;
    blocks_ = static_cast<int>(byte(6) | byte(7) << 8);
    start_.clear();
    // A count of zero goes straight to the total checksum.
    phase_ = blocks_ == 0 ? Phase::WaitTotal : Phase::Blocks;

    char echo[9];
    // Echoed as eight upper-case hex digits, most significant first, such as "80010000"; the ninth
    // byte holds the terminator.
    std::snprintf(echo, sizeof echo, "%08X", static_cast<unsigned>(address));
    send(CurrentBoxStep::AddressEcho, now + settings_.replyDelayMs, echo);
}

// 1024 image bytes and their checksum; a rejected block comes again after 'A'.
void CurrentBox::takeBlockByte(std::uint8_t b, std::int64_t now) {
    // After "er." every byte up to an 'A' is dropped, and block_ is empty again, so the block must
    // come again in full after the 'A'.
    if (awaitingResend_) {
        if (b == 'A') {
            awaitingResend_ = false;
            ++record_.resends;
        }
        return;
    }
    block_.push_back(b);
    // 1025 bytes: 1024 of image and one checksum.
    if (block_.size() < kBlockBytes + 1) return;

    // The number of blocks accepted so far is the position of this block, so rejectBlock's keys
    // are block positions that stay fixed across resends.
    const int index = record_.blocksAccepted;
    const std::int64_t at = now + settings_.replyDelayMs;
    const bool sound = sum(block_.data(), block_.data() + kBlockBytes) == block_[kBlockBytes];
    const auto told = settings_.rejectBlock.find(index);
    // rejected_ counts bad checksums too, so they use up the rejections asked for: {2: 3} answers
    // "er." to the first three tries at block 2, whatever their checksums, and the fourth is
    // accepted if its checksum is right.
    const bool toldToReject = told != settings_.rejectBlock.end() && rejected_[index] < told->second;
    if (!sound || toldToReject) {
        ++rejected_[index];
        ++record_.rejections;
        block_.clear();
        awaitingResend_ = true;
        send(CurrentBoxStep::BlockReplies, at, "er.");
        return;
    }

    record_.image.insert(record_.image.end(), block_.begin(), block_.begin() + kBlockBytes);
    block_.clear();
    ++record_.blocksAccepted;
    if (record_.blocksAccepted == blocks_) phase_ = Phase::WaitTotal;
    std::string reply = "ok.";
    // Every eleventh accepted block gets a sync character: blocks 11, 22 and 33 add '1', '2' and
    // '3', and the pattern wraps after ten. At syncFaultAt the character is replaced by
    // syncFaultByte, or left out when that is unset.
    if (record_.blocksAccepted % 11 == 0) {
        const int n = syncSent_++;
        if (n != settings_.syncFaultAt)
            reply += kSyncPattern[static_cast<std::size_t>(n) % kSyncPattern.size()];
        else if (settings_.syncFaultByte)
            reply += static_cast<char>(*settings_.syncFaultByte);
    }
    send(CurrentBoxStep::BlockReplies, at, reply);
}

// The download report, three checksum figures, then (after its check) the RAM report behind 0x1F.
void CurrentBox::takeTotalChecksum(std::uint8_t b, std::int64_t now) {
    // Whatever byte comes next is taken as the total.
    record_.totalChecksum = b;
    // The image's own total, the sum modulo 256 of every accepted byte.
    const std::uint8_t own = sum(record_.image.data(), record_.image.data() + record_.image.size());
    const std::int64_t at = now + settings_.replyDelayMs;
    if (own != b) {
        phase_ = Phase::Stopped;
        send(CurrentBoxStep::DownloadReport, at, report(CurrentBoxReport::Download, "BAD CRC : DownLoad"));
        return;
    }
    phase_ = Phase::WaitFlashGo;
    if (!send(CurrentBoxStep::DownloadReport, at, report(CurrentBoxReport::Download, "CRC OK. : DownLoad"))) return;
    // The block count is cut to its low byte: 300 blocks give 44.
    const std::string figures{static_cast<char>(own), static_cast<char>(b), static_cast<char>(blocks_)};
    if (!send(CurrentBoxStep::ChecksumFigures, at, figures)) return;
    // The RAM report comes ramCheckMs after the other answers: the stray bytes, then 0x1F, then
    // the fillers and the text.
    send(CurrentBoxStep::RamReport, at + settings_.ramCheckMs,
         settings_.strayBeforeRamReport + static_cast<char>(kPoll) +
             report(CurrentBoxReport::RamImage, "CRC OK. : Ram Image"));
}

// One mark per started four blocks while the flash is written, then the flash report.
void CurrentBox::writeFlash(std::int64_t now) {
    phase_ = Phase::WaitPromptGo;
    // One mark per started four blocks: 10 blocks give 3 marks at now+200, +220 and +240 with the
    // default delays, and the report follows replyDelayMs after the last one. With no blocks no
    // mark is sent, and the report is due flashEraseMs plus replyDelayMs after the poll.
    const int marks = (blocks_ + 3) / 4;
    std::int64_t at = now + settings_.flashEraseMs;
    for (int k = 0; k < marks; ++k) {
        if (k > 0) at += settings_.markDelayMs;
        const char mark = static_cast<char>(k == settings_.badMark ? settings_.badMarkByte : '@');
        if (!send(CurrentBoxStep::FlashMarks, at, std::string(1, mark))) return;
    }
    send(CurrentBoxStep::FlashReport, at + settings_.replyDelayMs,
         report(CurrentBoxReport::FlashImage, "CRC OK. : Flash image !!"));
}

void CurrentBox::newSession() {
    // The count of tags answered survives the reset of the record; quietUntilMs_, lastActivityMs_
    // and the hang-up and junk times are not touched.
    const int tags = record_.tagsAnswered;
    record_ = {};
    record_.tagsAnswered = tags;
    phase_ = Phase::WaitTag;
    recent_.clear();
    start_.clear();
    block_.clear();
    blocks_ = 0;
    awaitingResend_ = false;
    rejected_.clear();
    syncSent_ = 0;
}

void CurrentBox::advance(std::int64_t now) {
    if (hangUpAtMs_ && now >= *hangUpAtMs_) hungUp_ = true;
    // Emits every junk byte due by now, each at its own time, stepping at least 1 ms so a
    // junkEveryMs of zero still ends the loop: due at 100, every 10, now 125 gives bytes at 100,
    // 110 and 120, with the next due at 130.
    for (; junkAtMs_ && *junkAtMs_ <= now; *junkAtMs_ += std::max<std::int64_t>(1, settings_.junkEveryMs))
        sendAt(*junkAtMs_, settings_.junkByte);
    if (phase_ == Phase::TableInput && now >= quietUntilMs_) finishTableInput(now);
}

std::optional<std::int64_t> CurrentBox::nextWakeMs() const {
    // Only one moment is returned: the pending hang-up first, then the next junk byte, then the
    // end of the table input.
    if (hangUpAtMs_ && !hungUp_) return hangUpAtMs_;
    if (junkAtMs_) return junkAtMs_;
    if (phase_ == Phase::TableInput) return quietUntilMs_;
    return std::nullopt;
}

// The line has been quiet: what came was the version pair (if any) and the start date.
void CurrentBox::finishTableInput(std::int64_t now) {
    phase_ = Phase::WaitFinal;
    const auto& input = record_.tableInput;
    // The split is clamped to the input size: with 2 expected, seven bytes give two version bytes
    // and a five-byte date, while a single byte becomes the version part and leaves the date
    // empty.
    const std::size_t split = std::min(input.size(), static_cast<std::size_t>(std::max(0, settings_.versionBytesExpected)));
    record_.versionBytes.assign(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(split));
    record_.startDate.assign(input.begin() + static_cast<std::ptrdiff_t>(split), input.end());
    const std::int64_t at = now + settings_.replyDelayMs;
    // The write acknowledgement and the table report go out at the same time.
    if (!send(CurrentBoxStep::WriteAck, at, std::string(1, static_cast<char>(settings_.writeAck)))) return;
    send(CurrentBoxStep::TableReport, at, report(CurrentBoxReport::VersionTable, "CRC OK. : Version Table !!"));
}

}  // namespace sim
