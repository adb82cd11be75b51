/*
 * Plays the older box's side of the dialogue on a virtual clock. receive drives a phase machine
 * from Idle through the start command, the blocks and the total checksum to Done. say queues each
 * reply byte through sendAt at a given time. The fault settings act inside say, which counts bytes
 * per step and switches on silence, a hang-up or a junk stream once a step has sent enough;
 * advance and nextWakeMs then carry out the hang-up and the junk stream as time passes. restart
 * rebuilds the object from its settings so every counter starts again.
 */
#include "sim/legacy_box.h"

#include <algorithm>

namespace sim {
namespace {

// The box's own constants, written here apart from the programs' on purpose: the simulator is an
// independent check of what the programs send and expect.
constexpr std::string_view kSyncPattern = "1234567890";
// One block is 1024 data bytes followed by one checksum byte.
constexpr std::size_t kBlockBytes = 1024;

}  // namespace

// Bytes go out one at a time so a fault can start partway through a text. With
// silentFrom=RamReport and silentAfter=3, three bytes are sent and silence starts before the
// fourth. silent_ stays set, so every later say returns at once, and an empty text triggers
// nothing.
void LegacyBox::say(LegacyStep step, std::int64_t atMs, std::string_view bytes) {
    auto& count = stepBytes_[static_cast<std::size_t>(step)];
    for (char c : bytes) {
        if (step == settings_.silentFrom && count >= settings_.silentAfter) silent_ = true;
        // The hang-up is scheduled only once and also silences the box at once.
        if (step == settings_.hangUpFrom && count >= settings_.hangUpAfter && !hangUpAtMs_) {
            // Just after what was sent before has arrived.
            hangUpAtMs_ = atMs + 1;
            silent_ = true;
        }
        // The junk stream starts at this byte's time; advance sends it.
        if (step == settings_.junkFrom && count >= settings_.junkAfter && !junkAtMs_) {
            junkAtMs_ = atMs;
            silent_ = true;
        }
        if (silent_) return;
        ++count;
        sendAt(atMs, static_cast<std::uint8_t>(c));
    }
}

// Sends every junk byte due by nowMs at its own scheduled time, then moves the next time on by at
// least 1 ms so a zero or negative junkEveryMs cannot loop forever. With junk from 100, every 10
// ms and now 125, bytes go at 100, 110 and 120, and the next is at 130.
void LegacyBox::advance(std::int64_t nowMs) {
    if (hangUpAtMs_ && nowMs >= *hangUpAtMs_) hungUp_ = true;
    for (; junkAtMs_ && *junkAtMs_ <= nowMs; *junkAtMs_ += std::max<std::int64_t>(1, settings_.junkEveryMs))
        sendAt(*junkAtMs_, settings_.junkByte);
}

// A pending hang-up is reported first, even if a junk byte is due earlier.
std::optional<std::int64_t> LegacyBox::nextWakeMs() const {
    if (hangUpAtMs_ && !hungUp_) return hangUpAtMs_;
    return junkAtMs_;
}

// Assigning a fresh box resets everything, the public counters such as polls included, and keeps
// only the settings.
void LegacyBox::restart() {
    *this = LegacyBox(std::move(settings_));
}

void LegacyBox::receive(std::uint8_t b, std::int64_t nowMs) {
    // Bytes before power-on are dropped without updating lastHeardMs_.
    if (nowMs < settings_.powerOnMs) return;  // still off
    // A long silence mid-dialogue resets the box, but only when nothing is waiting to be sent and
    // no hang-up or junk is scheduled. The switch below then reads phase_ after the reset, so the
    // byte that arrives 3001 ms into Blocks is taken as idle input.
    if (phase_ != Phase::Idle && nowMs - lastHeardMs_ > settings_.restartAfterMs && outbox().empty() &&
        !hangUpAtMs_ && !junkAtMs_)
        restart();
    lastHeardMs_ = nowMs;
    switch (phase_) {
    case Phase::Idle:
        heard_ += static_cast<char>(b);
        // Keeps only the last five bytes, so a poll is found anywhere in the stream, as in
        // "xxPC___".
        if (heard_.size() > 5) heard_.erase(0, heard_.size() - 5);
        if (heard_ == "PC___" || heard_ == "SUPER") {
            ++polls;
            answerPoll(heard_ == "SUPER", nowMs);
            heard_.clear();
        }
        break;
    case Phase::StartCommand:
        start_.push_back(b);
        // Four bytes: 'o', 'k', low, high. gotOk records whether the first two were "ok", but the
        // blocks start either way.
        if (start_.size() == 4) {
            gotOk = start_[0] == 'o' && start_[1] == 'k';
            startBlocks(start_[2], start_[3]);
        }
        break;
    case Phase::SizeBytes:
        start_.push_back(b);
        if (start_.size() == 2) startBlocks(start_[0], start_[1]);
        break;
    case Phase::Blocks: takeBlockByte(b, nowMs); break;
    case Phase::TotalChecksum:
        // Any single byte is taken as the total, and the reports follow at once.
        totalChecksum = b;
        report(nowMs);
        break;
    case Phase::Done: ++bytesAfterEnd; break;
    }
}

void LegacyBox::answerPoll(bool supervisor, std::int64_t nowMs) {
    const std::int64_t at = nowMs + settings_.replyDelayMs;
    // polls was already counted, so it runs from 1. With badPollAnswers=2, the first two polls get
    // badPollAnswer and stay Idle, and the third is answered properly.
    if (polls <= settings_.badPollAnswers) {
        say(LegacyStep::PollAnswer, at, settings_.badPollAnswer);
        return;
    }
    say(LegacyStep::PollAnswer, at, settings_.pollAnswer);
    supervisorPoll = supervisor;
    start_.clear();
    if (supervisor) {
        phase_ = Phase::SizeBytes;
        return;
    }
    // 3 OUI bytes, 2 unused bytes, 8 model characters and 4 version bytes make the 17-byte
    // identification.
    std::string info;
    for (std::uint8_t o : settings_.oui) info += static_cast<char>(o);
    for (std::uint8_t u : settings_.unused) info += static_cast<char>(u);
    std::string model = settings_.modelName;
    model.resize(8, ' ');
    info += model;
    for (std::uint8_t v : {settings_.hardwareMajor, settings_.hardwareMinor, settings_.softwareMajor,
                           settings_.softwareMinor})
        info += static_cast<char>(v);
    say(LegacyStep::MachineInfo, at, info);
    phase_ = Phase::StartCommand;
}

void LegacyBox::startBlocks(std::uint8_t kbLow, std::uint8_t kbHigh) {
    sizeBytes = std::array<std::uint8_t, 2>{kbLow, kbHigh};
    // Little-endian count: low 5, high 1 gives 261 blocks. A count of zero goes straight to the
    // total checksum.
    blocksExpected_ = kbHigh * 256 + kbLow;
    phase_ = blocksExpected_ > 0 ? Phase::Blocks : Phase::TotalChecksum;
}

void LegacyBox::takeBlockByte(std::uint8_t b, std::int64_t nowMs) {
    // After "er.", only the very next byte is checked: an 'A' is counted and dropped, and any
    // other byte starts the resent block.
    if (expectResend_) {
        expectResend_ = false;
        if (b == 'A') {
            ++resendMarks;
            return;
        }
    }
    block_.push_back(b);
    if (block_.size() < kBlockBytes + 1) return;

    std::uint8_t sum = 0;
    // An 8-bit wrapping sum of the 1024 data bytes is compared with the 1025th byte.
    for (std::size_t i = 0; i < kBlockBytes; ++i) sum = static_cast<std::uint8_t>(sum + block_[i]);
    bool good = sum == block_[kBlockBytes];
    // blocksAccepted is still the 0-based index of this block, so a good block number rejectBlock
    // gets "er." rejectTimes times before it is accepted.
    if (good && blocksAccepted == settings_.rejectBlock && blockRejections_ < settings_.rejectTimes) {
        ++blockRejections_;
        good = false;
    }
    const std::int64_t at = nowMs + settings_.replyDelayMs;
    if (!good) {
        ++rejections;
        say(LegacyStep::BlockReplies, at, "er.");
        expectResend_ = true;
        block_.clear();
        return;
    }
    say(LegacyStep::BlockReplies, at, "ok.");
    // Only the data goes into the image, and sum_ adds up the block sums mod 256, so the expected
    // total equals the sum of all data bytes mod 256.
    image.insert(image.end(), block_.begin(), block_.begin() + kBlockBytes);
    sum_ = static_cast<std::uint8_t>(sum_ + sum);
    block_.clear();
    ++blocksAccepted;
    // A sync character follows every 11th accepted block: '1' after block 11, '2' after 22, '0'
    // after 110 and '1' again after 121. The wrongSyncAt-th character is sent as 'X', and 0 never
    // matches because syncSent_ starts at 1.
    if (blocksAccepted % 11 == 0) {
        ++syncSent_;
        const char c = syncSent_ == settings_.wrongSyncAt ? 'X' : kSyncPattern[(syncSent_ - 1) % kSyncPattern.size()];
        say(LegacyStep::SyncChars, at, std::string_view(&c, 1));
    }
    if (blocksAccepted == blocksExpected_) phase_ = Phase::TotalChecksum;
}

void LegacyBox::report(std::int64_t nowMs) {
    phase_ = Phase::Done;
    // All report times are offsets from the moment the checksum arrived. A bad total stops after
    // the error report.
    std::int64_t at = nowMs + settings_.checkDelayMs;
    say(LegacyStep::DownloadReport, at, settings_.beforeDownloadReport);
    if (totalChecksum != sum_) {
        say(LegacyStep::DownloadReport, at, settings_.badDownloadReport);
        return;
    }
    say(LegacyStep::DownloadReport, at, settings_.downloadReport);
    at += settings_.checkDelayMs;
    say(LegacyStep::RamReport, at, settings_.beforeRamReport);
    say(LegacyStep::RamReport, at, settings_.ramReport);
    at += settings_.checkDelayMs;
    say(LegacyStep::FlashMarks, at, settings_.beforeMarks);
    // Nine blocks give (9+3)/4 = 3 marks, each markDelayMs after the one before.
    const int marks = (blocksAccepted + 3) / 4;  // one per started 4 KiB written
    for (int i = 0; i < marks; ++i) {
        at += settings_.markDelayMs;
        say(LegacyStep::FlashMarks, at, settings_.badMarks.count(i) != 0 ? "#" : "@");
    }
    at += settings_.checkDelayMs;
    say(LegacyStep::FlashReport, at, settings_.beforeFlashReport);
    say(LegacyStep::FlashReport, at, settings_.flashReport);
    // Stays false if any fault silenced the box, even one that started before the reports.
    finished = !silent_;
}

}  // namespace sim
