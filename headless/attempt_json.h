// One upgrade attempt as one line of JSON, for the scripts of a production line: the fields of the
// record's history line and the exit status the attempt gives the run.
//   {"start": "2026-12-15T10:45:12.345Z", "program": "downloader", "version": "3.3",
//    "mode": "application software 1", "port": "/dev/ttyUSB0", "box": "...", "image": "image.bin",
//    "image_bytes": 31867, "image_sha256": "...", "bytes_sent": 31744, "outcome": "success",
//    "deciding_line": "...", "duration_s": 12.345, "status": 0}
#pragma once

#include <string>
#include <string_view>

#include "headless/attempt_notes.h"

namespace shell {

// The line, without its line end.
std::string attemptJson(const AttemptSummary& attempt, int status);

// A JSON string: quoted, escaped, and valid UTF-8 (a byte that does not start a valid UTF-8
// sequence is taken as Latin-1, as the box's own bytes are).
std::string jsonString(std::string_view text);

// "success", "refused", "failed", "stopped": as the history line names them.

}  // namespace shell
