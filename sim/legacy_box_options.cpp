/*
 * Turns the legacy box's text settings into LegacyBoxSettings fields. applyLegacySetting
 * dispatches on the key to hex byte arrays, "M.m" versions, escaped texts, a step with an optional
 * count, a set of mark numbers, or two member-pointer tables for times and counts. It reports
 * failure through its return value and error text rather than throwing. makeLegacyBox walks
 * legacySettingKeys in their fixed order, applies each key that is present, and throws
 * std::invalid_argument with the error text on the first failure.
 */
#include "sim/legacy_box_options.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <stdexcept>

namespace sim {
namespace {

// Decimal only. Empty text, a leading '+' or trailing characters fail.
bool toInt(std::string_view text, std::int64_t& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// The unsigned parse rejects a minus sign, so "-1" fails. toByte("2B", v, 16) gives 43.
bool toByte(std::string_view text, std::uint8_t& value, int base = 10) {
    unsigned v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty() || v > 255) return false;
    value = static_cast<std::uint8_t>(v);
    return true;
}

// Both parts are decimal bytes: "1.5" gives 1 and 5.
bool toVersion(std::string_view text, std::uint8_t& major, std::uint8_t& minor) {
    const std::size_t dot = text.find('.');
    return dot != std::string_view::npos && toByte(text.substr(0, dot), major) && toByte(text.substr(dot + 1), minor);
}

// Exactly 2N hex digits, read in text order: "001A2B" gives {0x00, 0x1A, 0x2B}. A failure partway
// leaves the bytes already parsed in place.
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
    // LegacyStep::Never has no name here, so text can never select it.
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

// Only these keys are read by makeLegacyBox, and in this order.
constexpr std::string_view kSettingKeys[] = {
    "oui", "unused", "model", "hardware", "software", "poll-answer", "power-on-ms", "reply-delay-ms",
    "check-delay-ms", "mark-delay-ms", "restart-after-ms", "before-download-report", "download-report",
    "before-ram-report", "ram-report", "before-marks", "before-flash-report", "flash-report",
    "bad-poll-answers", "bad-poll-answer", "silent-from", "reject-block", "reject-times", "wrong-sync-at",
    "bad-marks",
};


}  // namespace

std::span<const std::string_view> legacySettingKeys() { return kSettingKeys; }

// An unknown key returns false with its error text and leaves s unchanged.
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
        // "ram-report:3" gives RamReport after 3 bytes, and plain "ram-report" gives RamReport
        // after 0. silentAfter is reset first so an earlier count does not linger.
        const std::size_t colon = value.find(':');
        ok = toStep(value.substr(0, colon), s.silentFrom);
        s.silentAfter = 0;
        if (ok && colon != std::string_view::npos) {
            ok = toInt(value.substr(colon + 1), n) && n >= 0;
            s.silentAfter = static_cast<int>(n);
        }
    } else if (key == "bad-marks") {
        // The set is rebuilt from scratch. Each comma-separated piece must be a whole number from
        // 0 up: "0,3" gives {0, 3}, while an empty value or a trailing comma yields an empty piece
        // and fails.
        s.badMarks.clear();
        for (std::size_t from = 0; ok && from <= value.size();) {
            const std::size_t comma = std::min(value.find(',', from), value.size());
            ok = toInt(value.substr(from, comma - from), n) && n >= 0;
            if (ok) s.badMarks.insert(static_cast<int>(n));
            from = comma + 1;
        }
    } else {
        // Member pointers let one loop serve each field. Times must be 0 or more, and counts must
        // lie in -1..1,000,000, so reject-block can be set back to its default of -1.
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
    // The error text is set only for a known key whose value did not parse.
    if (!ok) error = "bad value for " + std::string(key) + ": " + std::string(value);
    return ok;
}

// The keys are applied in kSettingKeys order, so for each key the box is built only after every
// earlier one parsed.
std::unique_ptr<Box> makeLegacyBox(const BoxOptions& options) {
    LegacyBoxSettings settings;
    for (std::string_view key : legacySettingKeys()) {
        if (!options.has(key)) continue;
        std::string error;
        if (!applyLegacySetting(settings, key, options.text(key), error)) throw std::invalid_argument(error);
    }
    return std::make_unique<LegacyBox>(std::move(settings));
}

}  // namespace sim
