/*
 * Parses the current box's --set settings into a CurrentBoxSettings and hands it to a new
 * CurrentBox. It starts from the settings' own defaults and overwrites only the keys that are
 * present. Small helpers turn text into numbers, bytes, "M.m" pairs, or positions in two fixed
 * name lists. Every parse failure ends in bad, which throws std::invalid_argument naming the key
 * and the offending text. Keys read through BoxOptions::integer or text with a default keep the
 * setting's value when absent.
 */
#include "sim/current_box_options.h"

#include <array>
#include <stdexcept>
#include <string>

#include "sim/current_box.h"

namespace sim {
namespace {

// The position found here is cast straight to CurrentBoxStep for silent-from and hang-up-from, so
// position i stands for that enum's value i.
constexpr std::array<std::string_view, 15> kStepNames = {
    "poll-answer",    "software-number",  "target-info", "address-block", "address-echo",
    "block-replies",  "download-report",  "checksum-figures", "ram-report", "flash-marks",
    "flash-report",   "prompt",           "table-start", "write-ack",     "table-report",
};
// The position of a name picks the slot in reportText or reportFillers.
constexpr std::array<std::string_view, 5> kReportNames = {"download", "ram", "flash", "prompt", "table"};

// Every parse helper ends here on failure, so none of them returns a partial or default value.
[[noreturn]] void bad(std::string_view key, const std::string& value) {
    throw std::invalid_argument("setting " + std::string(key) + " cannot be '" + value + "'");
}

// Base 0 lets stoll take decimal, "0x" hex or leading-0 octal ("0x1F" gives 31). Trailing
// characters (used short of the size) or a stoll throw (no digits, out of range) fall through to
// bad.
long long number(std::string_view key, const std::string& text) {
    try {
        std::size_t used = 0;
        const long long n = std::stoll(text, &used, 0);
        if (used == text.size()) return n;
    } catch (const std::exception&) {
    }
    bad(key, text);
}

// Anything outside 0..255 fails: "300" throws, "0xFF" gives 255.
std::uint8_t byteOf(std::string_view key, const std::string& text) {
    const long long n = number(key, text);
    if (n < 0 || n > 255) bad(key, text);
    return static_cast<std::uint8_t>(n);
}

// "M.m", both decimal.
CurrentBoxSettings::Pair pairOf(std::string_view key, const std::string& text) {
    // The text before the first dot is the first byte and the rest is the second: "1.5" gives {1,
    // 5}, while "1.2.3" fails because "2.3" is not a whole number.
    const auto dot = text.find('.');
    if (dot == std::string::npos) bad(key, text);
    return {byteOf(key, text.substr(0, dot)), byteOf(key, text.substr(dot + 1))};
}

// Exact, case-sensitive match by linear search; returns the position or throws.
template <std::size_t N>
std::size_t indexOf(std::string_view key, const std::array<std::string_view, N>& names, const std::string& name) {
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == name) return i;
    bad(key, name);
}

// "NAME:VALUE"
std::pair<std::size_t, std::string> namedValue(std::string_view key, const std::string& text) {
    // Splits at the first colon only, so the value may itself hold colons: "ram:OK:1" gives {1,
    // "OK:1"}.
    const auto colon = text.find(':');
    if (colon == std::string::npos) bad(key, text);
    return {indexOf(key, kReportNames, text.substr(0, colon)), text.substr(colon + 1)};
}

}  // namespace

std::unique_ptr<Box> makeCurrentBox(const BoxOptions& o) {
    CurrentBoxSettings s;

    // The four digits are read as hex by prefixing "0x": "1B2C" becomes 0x1B2C, which splits into
    // high byte 0x1B and low byte 0x2C. A non-hex digit makes number throw, and the length check
    // rejects anything but four digits.
    if (o.has("oui")) {
        const std::string oui = o.text("oui");
        const long long v = number("oui", "0x" + oui);
        if (oui.size() != 4 || v < 0) bad("oui", oui);
        s.oui = {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
    }
    // Maps each key to its field so that all six "M.m" keys share one parse.
    const std::pair<const char*, CurrentBoxSettings::Pair*> pairs[] = {
        {"model", &s.modelCode}, {"hardware", &s.hardware}, {"bootloader", &s.bootloader},
        {"native", &s.native},   {"app1", &s.app1},         {"app2", &s.app2},
    };
    for (const auto& [key, pair] : pairs)
        if (o.has(key)) *pair = pairOf(key, o.text(key));

    // Unlike software-number, which goes through byteOf's 0..255 check, these integer keys are
    // cast from o.integer's result without a range check here.
    s.downloadAddress = static_cast<std::uint32_t>(o.integer("address", s.downloadAddress));
    if (o.has("software-number")) s.softwareNumber = byteOf("software-number", o.text("software-number"));
    s.answerByte0 = static_cast<std::uint8_t>(o.integer("answer-byte0", s.answerByte0));
    s.powerOnAtMs = o.integer("power-on-ms", s.powerOnAtMs);
    s.addressBlockBytes = static_cast<int>(o.integer("address-bytes", s.addressBlockBytes));

    // "K:N,K:N": block K is rejected N times.
    std::string rejects = o.text("reject-block");
    // Splits the value at commas: "3:2,7:1" sets rejectBlock[3]=2 and rejectBlock[7]=1, and a
    // repeated K keeps its later count. An empty value skips the loop, a trailing comma ends it
    // cleanly, and an empty item such as the first one of ",3:2" has no colon and throws.
    while (!rejects.empty()) {
        const auto comma = rejects.find(',');
        const std::string item = rejects.substr(0, comma);
        rejects = comma == std::string::npos ? "" : rejects.substr(comma + 1);
        const auto colon = item.find(':');
        if (colon == std::string::npos) bad("reject-block", item);
        s.rejectBlock[static_cast<int>(number("reject-block", item.substr(0, colon)))] =
            static_cast<int>(number("reject-block", item.substr(colon + 1)));
    }
    // Takes "K" or "K:C". For "12:X", syncFaultAt is 12 and syncFaultByte is 'X'. "12:" or "12:XY"
    // fails the length check, and plain "12" leaves syncFaultByte at its default.
    if (o.has("sync-fault")) {
        const std::string fault = o.text("sync-fault");
        const auto colon = fault.find(':');
        s.syncFaultAt = static_cast<int>(number("sync-fault", fault.substr(0, colon)));
        if (colon != std::string::npos) {
            if (fault.size() != colon + 2) bad("sync-fault", fault);
            s.syncFaultByte = static_cast<std::uint8_t>(fault[colon + 1]);
        }
    }
    if (o.has("silent-from"))
        s.silentFrom = static_cast<CurrentBoxStep>(indexOf("silent-from", kStepNames, o.text("silent-from")));
    if (o.has("hang-up-from"))
        s.hangUpFrom = static_cast<CurrentBoxStep>(indexOf("hang-up-from", kStepNames, o.text("hang-up-from")));
    // Only the named slot changes; the other report texts keep their defaults.
    if (o.has("report")) {
        auto [i, text] = namedValue("report", o.text("report"));
        s.reportText[i] = text;
    }
    if (o.has("fillers")) {
        auto [i, n] = namedValue("fillers", o.text("fillers"));
        s.reportFillers[i] = static_cast<int>(number("fillers", n));
    }
    s.badMark = static_cast<int>(o.integer("bad-mark", s.badMark));
    // Exactly one character, taken as its byte value.
    if (o.has("write-ack")) {
        const std::string ack = o.text("write-ack");
        if (ack.size() != 1) bad("write-ack", ack);
        s.writeAck = static_cast<std::uint8_t>(ack[0]);
    }
    // The stray texts are used as given, with no escape handling.
    s.strayBeforeRamReport = o.text("stray-ram", s.strayBeforeRamReport);
    s.strayBeforeTableStart = o.text("stray-table", s.strayBeforeTableStart);
    s.versionBytesExpected = static_cast<int>(o.integer("version-bytes", s.versionBytesExpected));
    s.replyDelayMs = o.integer("reply-ms", s.replyDelayMs);
    s.ramCheckMs = o.integer("ram-check-ms", s.ramCheckMs);
    s.flashEraseMs = o.integer("erase-ms", s.flashEraseMs);
    s.markDelayMs = o.integer("mark-ms", s.markDelayMs);
    s.quietGapMs = o.integer("quiet-ms", s.quietGapMs);
    s.idleResetMs = o.integer("idle-reset-ms", s.idleResetMs);
    // The finished settings are moved into the box.
    return std::make_unique<CurrentBox>(std::move(s));
}

}  // namespace sim
