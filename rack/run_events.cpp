/*
 * Writes a headless run's events as one JSON line each and reads such lines back into RunEvent.
 * The writer stamps each line with the ms since its first event and thins progress lines on the
 * same clock. The reader accepts any JSON object with a string "event"; missing or mistyped fields
 * become zero or empty instead of failing.
 */
#include "rack/run_events.h"

#include <nlohmann/json.hpp>

namespace shell {

using nlohmann::json;

RunEvents::RunEvents(std::ostream& out, std::function<std::int64_t()> nowMs)
    : out_(out), nowMs_(std::move(nowMs)) {}

// The first call fixes the start, so the first event written has ms 0, whatever the clock reads.
std::int64_t RunEvents::sinceStart(std::int64_t now) {
    if (!startMs_) startMs_ = now;
    return now - *startMs_;
}

void RunEvents::write(json& line) {
    // Text that is not UTF-8 (a box's own bytes) is replaced, never a reason to lose the line.
    out_ << line.dump(-1, ' ', false, json::error_handler_t::replace) << '\n';
    // Flushed after each line, so a reader on a pipe sees each event as it happens, not when a
    // buffer fills.
    out_.flush();
}

void RunEvents::started(std::string_view program, std::string_view version, std::string_view port) {
    json line = {{"event", "started"}, {"ms", sinceStart(nowMs_())}, {"program", program}, {"version", version},
                 {"port", port}};
    write(line);
}

void RunEvents::step(std::string_view step) {
    json line = {{"event", "step"}, {"ms", sinceStart(nowMs_())}, {"step", step}};
    write(line);
}

void RunEvents::box(const json& box) {
    json line = {{"event", "box"}, {"ms", sinceStart(nowMs_())}, {"box", box}};
    write(line);
}

void RunEvents::progress(const UploadProgress& p) {
    const std::int64_t now = nowMs_();
    // The first progress always goes out; later ones only when 250 ms have passed since the last
    // one written. With calls at 0, 100 and 260 ms, the one at 100 is dropped.
    if (lastProgressMs_ && now - *lastProgressMs_ < kProgressEventEveryMs) return;
    lastProgressMs_ = now;
    json line = {{"event", "progress"}, {"ms", sinceStart(now)},   {"bytes", p.bytesSent},
                 {"bytes_total", p.bytesTotal}, {"blocks", p.blocksSent}, {"blocks_total", p.blocksTotal},
                 {"retries", p.retries}};
    write(line);
}

void RunEvents::end(int status, const json& result) {
    json line = {{"event", "end"}, {"ms", sinceStart(nowMs_())}, {"status", status}, {"result", result}};
    write(line);
}

std::optional<RunEvent> parseRunEvent(std::string_view text) {
    // Parses without exceptions: bad JSON comes back discarded and gives no event.
    const json line = json::parse(text, nullptr, false);
    if (line.is_discarded() || !line.is_object() || !line.contains("event") || !line["event"].is_string())
        return std::nullopt;
    // Missing fields and fields that are not integers read as 0, so a malformed progress line
    // still gives an event.
    const auto number = [&line](const char* name) -> std::int64_t {
        const auto it = line.find(name);
        return it != line.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
    };
    const auto text_of = [](const json& object, const char* name) -> std::string {
        if (!object.is_object()) return {};
        const auto it = object.find(name);
        return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
    };

    RunEvent event;
    event.ms = number("ms");
    // An unknown event name keeps Kind::Other, with only ms set.
    const std::string kind = line["event"].get<std::string>();
    if (kind == "started") {
        event.kind = RunEvent::Kind::Started;
    } else if (kind == "step") {
        event.kind = RunEvent::Kind::Step;
        event.step = text_of(line, "step");
    } else if (kind == "box") {
        event.kind = RunEvent::Kind::Box;
        // A "box" that is not an object gives an empty model.
        if (line.contains("box")) event.model = text_of(line["box"], "model");
    } else if (kind == "progress") {
        event.kind = RunEvent::Kind::Progress;
        event.upload = {number("bytes"), number("bytes_total"), static_cast<std::int32_t>(number("blocks")),
                        static_cast<std::int32_t>(number("blocks_total")), static_cast<int>(number("retries"))};
    } else if (kind == "end") {
        event.kind = RunEvent::Kind::End;
        event.status = static_cast<int>(number("status"));
        if (line.contains("result")) {
            const json& result = line["result"];
            event.reason = text_of(result, "reason");
            // The result's reason comes first; deciding_line is used when reason is empty or
            // absent. A null or missing result gives an empty reason.
            if (event.reason.empty()) event.reason = text_of(result, "deciding_line");
        }
    }
    return event;
}

}  // namespace shell
