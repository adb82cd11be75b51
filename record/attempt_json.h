// The JSON object of a run's end (--json, and the end of --events): the ledger's entry with the
// history's fields and the exit status, for the scripts of a production line. Its fields are listed
// in docs/records.md.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "record/attempt_ledger.h"

namespace shell {

inline constexpr int kAttemptJsonSchema = 1;

nlohmann::ordered_json attemptObject(const AttemptEntry& entry);

// The object on one line, without its line end; every text valid UTF-8 (utf8_text.h).
std::string attemptJsonLine(const AttemptEntry& entry);

}  // namespace shell
