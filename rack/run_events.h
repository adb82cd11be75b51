// The events of a headless run (--events FILE|-), one JSON line each as the run goes, for scripts
// and for the rack that watches its positions:
//   {"event": "started", "ms": 0, "program": "downloader", "version": "3.3", "port": "/dev/ttyUSB0"}
//   {"event": "step", "ms": 812, "step": "identify"}
//   {"event": "box", "ms": 901, "box": {"model": "1.2", ...}}
//   {"event": "progress", "ms": 5100, "bytes": 40960, "bytes_total": 1048576, "blocks": 40,
//    "blocks_total": 1024, "retries": 0}
//   {"event": "end", "ms": 93200, "status": 0, "result": {... the object of --json, or null ...}}
// "ms" counts from the run's start on the run's own clock. Progress comes at most four times a
// second; the other events each time.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "protocol/upgrade_notes.h"

namespace shell {

inline constexpr std::int64_t kProgressEventEveryMs = 250;

class RunEvents {
public:
    // out: where the lines go (flushed after each); nowMs: the run's clock, first read at the first
    // event.
    RunEvents(std::ostream& out, std::function<std::int64_t()> nowMs);

    void started(std::string_view program, std::string_view version, std::string_view port);
    void step(std::string_view step);
    void box(const nlohmann::json& box);
    // Dropped when the last one went less than kProgressEventEveryMs ago.
    void progress(const UploadProgress& progress);
    // result: the object of --json (null where the run wrote none).
    void end(int status, const nlohmann::json& result);

private:
    void write(nlohmann::json& line);
    std::int64_t sinceStart(std::int64_t now);

    std::ostream& out_;
    std::function<std::int64_t()> nowMs_;
    std::optional<std::int64_t> startMs_;
    std::optional<std::int64_t> lastProgressMs_;
};

// One event as a reader takes it (the rack); unknown fields are left alone.
struct RunEvent {
    enum class Kind { Started, Step, Box, Progress, End, Other };
    Kind kind = Kind::Other;
    std::int64_t ms = 0;
    std::string step;        // Step
    std::string model;       // Box: the box's model, as it said it
    UploadProgress upload;   // Progress
    int status = 0;          // End
    std::string reason;      // End: the line that decided, where the result gives one
};

// None for a line that is not an event (not JSON, or no "event").
std::optional<RunEvent> parseRunEvent(std::string_view line);

}  // namespace shell
