// The report as one JSON object, for scripts (--summary):
//   {"attempts": N, "outcomes": {"success": N, "refused": N, "failed": N, "stopped": N},
//    "by_model": {MODEL: {"attempts": N, "success": N}}, "by_bench": {BENCH: {...}},
//    "unreadable": [{"file": F, "line": L}], "first": START, "last": START}
// first and last are null when no attempt was read.
#pragma once

#include <string>

#include "report/history_report.h"

namespace report {

// The object and a line end.
std::string summaryJson(const HistoryReport& report);

}  // namespace report
