#include "sim/legacy_box.h"

#include <algorithm>
#include <charconv>

namespace sim {
namespace {

// The box's own copy of the protocol's constants, apart from the program's on purpose: an
// independent check (see current_box.cpp).
constexpr std::string_view kSyncPattern = "1234567890";
constexpr std::size_t kBlockBytes = 1024;

bool toInt(std::string_view text, std::int64_t& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

bool toByte(std::string_view text, std::uint8_t& value, int base = 10) {
    unsigned v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty() || v > 255) return false;
    value = static_cast<std::uint8_t>(v);
    return true;
}

bool toVersion(std::string_view text, std::uint8_t& major, std::uint8_t& minor) {
    const std::size_t dot = text.find('.');
    return dot != std::string_view::npos && toByte(text.substr(0, dot), major) && toByte(text.substr(dot + 1), minor);
}

template <std::size_t N>
bool toHexBytes(std::string_view text, std::array<std::uint8_t, N>& bytes) {
    if (text.size() != 2 * N) return false;
    for (std::size_t i = 0; i < N; ++i) {
        if (!toByte(text.substr(2 * i, 2), bytes[i], 16)) return false;
    }
    return true;
}

// "\r", "\n", "\\" and "\xHH" as in C; everything else as it stands.
std::string unescape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        std::uint8_t b = 0;
        if (c == 'r') out += '\r';
        else if (c == 'n') out += '\n';
        else if (c == 'x' && i + 2 < text.size() && toByte(text.substr(i + 1, 2), b, 16)) {
            out += static_cast<char>(b);
            i += 2;
        } else out += c;
    }
    return out;
}

bool toStep(std::string_view text, LegacyStep& step) {
    static constexpr std::pair<std::string_view, LegacyStep> kSteps[] = {
        {"poll-answer", LegacyStep::PollAnswer},         {"machine-info", LegacyStep::MachineInfo},
        {"block-replies", LegacyStep::BlockReplies},     {"sync", LegacyStep::SyncChars},
        {"download-report", LegacyStep::DownloadReport}, {"ram-report", LegacyStep::RamReport},
        {"flash-marks", LegacyStep::FlashMarks},         {"flash-report", LegacyStep::FlashReport},
    };
    for (const auto& [name, value] : kSteps) {
        if (text == name) {
            step = value;
            return true;
        }
    }
    return false;
}

constexpr std::string_view kSettingKeys[] = {
    "oui", "unused", "model", "hardware", "software", "poll-answer", "power-on-ms", "reply-delay-ms",
    "check-delay-ms", "mark-delay-ms", "restart-after-ms", "before-download-report", "download-report",
    "before-ram-report", "ram-report", "before-marks", "before-flash-report", "flash-report",
    "bad-poll-answers", "bad-poll-answer", "silent-from", "reject-block", "reject-times", "wrong-sync-at",
    "bad-marks",
};

}  // namespace

std::span<const std::string_view> legacySettingKeys() { return kSettingKeys; }

bool applyLegacySetting(LegacyBoxSettings& s, std::string_view key, std::string_view value, std::string& error) {
    std::int64_t n = 0;
    bool ok = true;
    if (key == "oui") ok = toHexBytes(value, s.oui);
    else if (key == "unused") ok = toHexBytes(value, s.unused);
    else if (key == "model") s.modelName = unescape(value);
    else if (key == "hardware") ok = toVersion(value, s.hardwareMajor, s.hardwareMinor);
    else if (key == "software") ok = toVersion(value, s.softwareMajor, s.softwareMinor);
    else if (key == "poll-answer") s.pollAnswer = unescape(value);
    else if (key == "bad-poll-answer") s.badPollAnswer = unescape(value);
    else if (key == "download-report") s.downloadReport = unescape(value);
    else if (key == "ram-report") s.ramReport = unescape(value);
    else if (key == "flash-report") s.flashReport = unescape(value);
    else if (key == "before-download-report") s.beforeDownloadReport = unescape(value);
    else if (key == "before-ram-report") s.beforeRamReport = unescape(value);
    else if (key == "before-marks") s.beforeMarks = unescape(value);
    else if (key == "before-flash-report") s.beforeFlashReport = unescape(value);
    else if (key == "silent-from") {
        const std::size_t colon = value.find(':');
        ok = toStep(value.substr(0, colon), s.silentFrom);
        s.silentAfter = 0;
        if (ok && colon != std::string_view::npos) {
            ok = toInt(value.substr(colon + 1), n) && n >= 0;
            s.silentAfter = static_cast<int>(n);
        }
    } else if (key == "bad-marks") {
        s.badMarks.clear();
        for (std::size_t from = 0; ok && from <= value.size();) {
            const std::size_t comma = std::min(value.find(',', from), value.size());
            ok = toInt(value.substr(from, comma - from), n) && n >= 0;
            if (ok) s.badMarks.insert(static_cast<int>(n));
            from = comma + 1;
        }
    } else {
        static constexpr std::pair<std::string_view, std::int64_t LegacyBoxSettings::*> kTimes[] = {
            {"power-on-ms", &LegacyBoxSettings::powerOnMs},
            {"reply-delay-ms", &LegacyBoxSettings::replyDelayMs},
            {"check-delay-ms", &LegacyBoxSettings::checkDelayMs},
            {"mark-delay-ms", &LegacyBoxSettings::markDelayMs},
            {"restart-after-ms", &LegacyBoxSettings::restartAfterMs},
        };
        static constexpr std::pair<std::string_view, int LegacyBoxSettings::*> kCounts[] = {
            {"bad-poll-answers", &LegacyBoxSettings::badPollAnswers},
            {"reject-block", &LegacyBoxSettings::rejectBlock},
            {"reject-times", &LegacyBoxSettings::rejectTimes},
            {"wrong-sync-at", &LegacyBoxSettings::wrongSyncAt},
        };
        bool known = false;
        for (const auto& [name, field] : kTimes) {
            if (key != name) continue;
            known = true;
            ok = toInt(value, n) && n >= 0;
            if (ok) s.*field = n;
        }
        for (const auto& [name, field] : kCounts) {
            if (key != name) continue;
            known = true;
            ok = toInt(value, n) && n >= -1 && n <= 1'000'000;
            if (ok) s.*field = static_cast<int>(n);
        }
        if (!known) {
            error = "unknown setting of the legacy box: " + std::string(key);
            return false;
        }
    }
    if (!ok) error = "bad value for " + std::string(key) + ": " + std::string(value);
    return ok;
}

void LegacyBox::say(LegacyStep step, std::int64_t atMs, std::string_view bytes) {
    auto& count = stepBytes_[static_cast<std::size_t>(step)];
    for (char c : bytes) {
        if (step == settings_.silentFrom && count >= settings_.silentAfter) silent_ = true;
        if (step == settings_.hangUpFrom && count >= settings_.hangUpAfter && !hangUpAtMs_) {
            // Just after what was sent before has arrived.
            hangUpAtMs_ = atMs + 1;
            silent_ = true;
        }
        if (step == settings_.junkFrom && count >= settings_.junkAfter && !junkAtMs_) {
            junkAtMs_ = atMs;
            silent_ = true;
        }
        if (silent_) return;
        ++count;
        sendAt(atMs, static_cast<std::uint8_t>(c));
    }
}

void LegacyBox::advance(std::int64_t nowMs) {
    if (hangUpAtMs_ && nowMs >= *hangUpAtMs_) hungUp_ = true;
    for (; junkAtMs_ && *junkAtMs_ <= nowMs; *junkAtMs_ += std::max<std::int64_t>(1, settings_.junkEveryMs))
        sendAt(*junkAtMs_, settings_.junkByte);
}

std::optional<std::int64_t> LegacyBox::nextWakeMs() const {
    if (hangUpAtMs_ && !hungUp_) return hangUpAtMs_;
    return junkAtMs_;
}

void LegacyBox::restart() {
    *this = LegacyBox(std::move(settings_));
}

void LegacyBox::receive(std::uint8_t b, std::int64_t nowMs) {
    if (nowMs < settings_.powerOnMs) return;  // still off
    if (phase_ != Phase::Idle && nowMs - lastHeardMs_ > settings_.restartAfterMs && outbox().empty() &&
        !hangUpAtMs_ && !junkAtMs_)
        restart();
    lastHeardMs_ = nowMs;
    switch (phase_) {
    case Phase::Idle:
        heard_ += static_cast<char>(b);
        if (heard_.size() > 5) heard_.erase(0, heard_.size() - 5);
        if (heard_ == "PC___" || heard_ == "SUPER") {
            ++polls;
            answerPoll(heard_ == "SUPER", nowMs);
            heard_.clear();
        }
        break;
    case Phase::StartCommand:
        start_.push_back(b);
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
        totalChecksum = b;
        report(nowMs);
        break;
    case Phase::Done: ++bytesAfterEnd; break;
    }
}

void LegacyBox::answerPoll(bool supervisor, std::int64_t nowMs) {
    const std::int64_t at = nowMs + settings_.replyDelayMs;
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
    blocksExpected_ = kbHigh * 256 + kbLow;
    phase_ = blocksExpected_ > 0 ? Phase::Blocks : Phase::TotalChecksum;
}

void LegacyBox::takeBlockByte(std::uint8_t b, std::int64_t nowMs) {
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
    for (std::size_t i = 0; i < kBlockBytes; ++i) sum = static_cast<std::uint8_t>(sum + block_[i]);
    bool good = sum == block_[kBlockBytes];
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
    image.insert(image.end(), block_.begin(), block_.begin() + kBlockBytes);
    sum_ = static_cast<std::uint8_t>(sum_ + sum);
    block_.clear();
    ++blocksAccepted;
    if (blocksAccepted % 11 == 0) {
        ++syncSent_;
        const char c = syncSent_ == settings_.wrongSyncAt ? 'X' : kSyncPattern[(syncSent_ - 1) % kSyncPattern.size()];
        say(LegacyStep::SyncChars, at, std::string_view(&c, 1));
    }
    if (blocksAccepted == blocksExpected_) phase_ = Phase::TotalChecksum;
}

void LegacyBox::report(std::int64_t nowMs) {
    phase_ = Phase::Done;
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
    const int marks = (blocksAccepted + 3) / 4;  // one per started 4 KiB written
    for (int i = 0; i < marks; ++i) {
        at += settings_.markDelayMs;
        say(LegacyStep::FlashMarks, at, settings_.badMarks.count(i) != 0 ? "#" : "@");
    }
    at += settings_.checkDelayMs;
    say(LegacyStep::FlashReport, at, settings_.beforeFlashReport);
    say(LegacyStep::FlashReport, at, settings_.flashReport);
    finished = !silent_;
}

}  // namespace sim
