/*
 * Builds one attempt's record as an ordered JSON object, with keys in the order they are set, for
 * a one-line dump. Every text goes through validUtf8, and a field with no value is null rather
 * than absent, so every line has the same keys. The image size and hash appear twice: inside
 * "image" and as flat fields.
 */
#include "record/attempt_json.h"

#include <cstdio>

#include "record/exit_status.h"
#include "record/record_files.h"
#include "record/utf8_text.h"

namespace shell {
namespace {

// Every text the object holds is valid UTF-8, as the record's: a byte that is not is its Latin-1
// character.
nlohmann::ordered_json text(std::string_view bytes) { return validUtf8(bytes); }

// Empty text becomes null, so an empty mode or hash and a missing one give the same field.
nlohmann::ordered_json textOrNull(std::string_view bytes) { return bytes.empty() ? nlohmann::ordered_json() : text(bytes); }

nlohmann::ordered_json msOrNull(const std::optional<std::int64_t>& ms) { return ms ? nlohmann::ordered_json(*ms) : nlohmann::ordered_json(); }

// The box's versions by name, the other fields beside them.
nlohmann::ordered_json boxObject(const AttemptEntry& e) {
    // No box fields gives null for box, not an empty object.
    if (e.boxFields.empty()) return nullptr;
    nlohmann::ordered_json box = nlohmann::ordered_json::object();
    nlohmann::ordered_json versions = nlohmann::ordered_json::object();
    for (const auto& [name, value] : e.boxFields) {
        // oui, model and start_date sit on the box itself; every other name is taken as a version.
        if (name == "oui" || name == "model" || name == "start_date") box[name] = text(value);
        else versions[name] = text(value);
    }
    box["versions"] = versions;
    return box;
}

}  // namespace

nlohmann::ordered_json attemptObject(const AttemptEntry& e) {
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    o["schema"] = kAttemptJsonSchema;
    o["start"] = isoTime(e.start);
    o["program"] = text(e.program);
    o["version"] = text(e.version);
    o["bench"] = text(e.bench);
    o["mode"] = textOrNull(e.mode);
    o["port"] = text(e.port);
    o["attempted"] = e.attempted;
    o["status"] = e.status;
    o["status_name"] = std::string(exit_status::row(e.status).name);
    // outcome and deciding_line are null for a run that made no attempt; otherwise deciding_line
    // repeats reason.
    o["outcome"] = e.attempted ? nlohmann::ordered_json(std::string(outcomeWord(e.outcome))) : nlohmann::ordered_json();
    o["reason"] = text(e.reason);
    o["step"] = std::string(stepWord(e.step));
    o["box"] = boxObject(e);
    o["box_text"] = textOrNull(e.boxText);
    nlohmann::ordered_json image = nullptr;
    if (!e.image.empty()) {
        image = {{"name", text(e.image)},
                 {"bytes", e.imageBytes ? nlohmann::ordered_json(*e.imageBytes) : nlohmann::ordered_json()},
                 {"sha256", textOrNull(e.imageSha256)},
                 {"version", textOrNull(e.imageVersion)}};
    }
    o["image"] = image;
    // Today's flat fields, for the scripts written against them.
    o["image_bytes"] = e.imageBytes ? nlohmann::ordered_json(*e.imageBytes) : nlohmann::ordered_json();
    o["image_sha256"] = textOrNull(e.imageSha256);
    o["deciding_line"] = e.attempted ? text(e.reason) : nlohmann::ordered_json();
    o["bytes_sent"] = e.bytesSent;
    if (e.downloadAddress) {
        char address[16];
        // Eight upper-case hex digits, so 0x1000 prints as 0x00001000, which fits the 16-byte
        // buffer with its terminator.
        std::snprintf(address, sizeof address, "0x%08X", static_cast<unsigned>(*e.downloadAddress));
        o["download_address"] = address;
    } else {
        o["download_address"] = nullptr;
    }
    o["address_mismatch"] = std::string(mismatchWord(e.addressMismatch));
    o["session_file"] = e.sessionFile ? text(pathText(*e.sessionFile)) : nlohmann::ordered_json();
    // Each phase is null when it was not measured.
    o["durations_ms"] = {{"waiting", msOrNull(e.waitingMs)},
                         {"identify_and_check", msOrNull(e.identifyAndCheckMs)},
                         {"upload", msOrNull(e.uploadMs)},
                         {"after_upload", msOrNull(e.afterUploadMs)}};
    // Seconds as a double: 93200 ms gives 93.2, or null when no attempt was made.
    o["duration_s"] = e.attempted ? nlohmann::ordered_json(static_cast<double>(e.durationMs) / 1000.0) : nlohmann::ordered_json();
    return o;
}

std::string attemptJsonLine(const AttemptEntry& entry) { return attemptObject(entry).dump(); }

}  // namespace shell
